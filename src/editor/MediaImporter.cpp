#include "editor/MediaImporter.h"

#include "editor/LiveEntry.h"
#include "editor/PhotoLocationReader.h"
#include "markdown/PreviewSnippet.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/Gazetteer.h"
#include "platform/MarkdownDestination.h"
#include "store/Attachment.h"
#include "store/EntryChanges.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/MediaCopy.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "sync/SyncManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStringTokenizer>
#include <QUuid>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

void removeCopies(const QList<MediaImporter::ImportedFile>& files) {
    for (const auto& file : files)
        MediaCopy::dropStaged(file.filename);
}

} // namespace

MediaImporter::MediaImporter(Gazetteer& gazetteer, QObject* parent)
    : QObject(parent), m_gazetteer(gazetteer) {
    m_pool.setMaxThreadCount(1); // one import after another, in the order they were started
}

MediaImporter& MediaImporter::shared() {
    static QPointer<MediaImporter> importer;
    if (!importer)
        importer = new MediaImporter(Gazetteer::shared(), QCoreApplication::instance());
    return *importer;
}

MediaImporter::~MediaImporter() {
    m_shutdown.cancel();
    m_pool.waitForDone();
}

bool MediaImporter::isVideoExtension(const QString& extension) {
    const QString lower = extension.toLower();
    return lower == QLatin1String("mp4") || lower == QLatin1String("mov") || lower == QLatin1String("m4v");
}

QString MediaImporter::newFileName(const QString& sourcePath) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return uuid + QLatin1Char('.') + LocalMediaManager::pathExtension(QFileInfo(sourcePath).fileName());
}

QString MediaImporter::reference(const QString& filename, bool isVideo) {
    return QStringLiteral("\n![](%1)\n")
        .arg(MarkdownDestination::written((isVideo ? QStringLiteral("video:") : QStringLiteral("photo:")) +
                                          filename));
}

QString MediaImporter::appendingReferences(const QString& text, const QString& markdown) {
    if (markdown.isEmpty())
        return text;
    QString result = text;
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n')))
        result += QLatin1Char('\n');
    return result + markdown;
}

QString MediaImporter::strippingReferences(const QString& text, const Attachment& attachment) {
    const QString filename = attachment.filename();
    const QString lower = filename.toLower();
    const bool video = attachment.type() == AttachmentType::video || lower.endsWith(QLatin1String(".mp4")) ||
                       lower.endsWith(QLatin1String(".mov"));
    const QString kind = video ? QStringLiteral("video") : QStringLiteral("photo");
    QString result = text;
    for (const QString& target : {kind + QLatin1Char(':') + filename, filename}) {
        result.replace(QStringLiteral("![](") + target + QLatin1Char(')'), QString());
        result.replace(QStringLiteral("![](") + MarkdownDestination::written(target) + QLatin1Char(')'),
                       QString());
    }
    return result;
}

MediaImporter::CopyResult MediaImporter::copyFiles(const QStringList& paths, Gazetteer& gazetteer,
                                                   std::atomic<qint64>* bytesCopied,
                                                   const CancellationToken& cancellation) {
    CopyResult result;
    LocalMediaManager& media = LocalMediaManager::shared();
    media.ensureDirectory();
    for (const QString& path : paths) {
        if (cancellation.isCancelled())
            break;
        auto source = MediaCopy::openPickedFile(path);
        if (!source)
            continue;
        const bool isVideo = isVideoExtension(LocalMediaManager::pathExtension(QFileInfo(path).fileName()));
        // The first photo (in pick order) that carries a usable position wins, even when its
        // own copy then fails. A video's fields are no Exif: it is not read for one.
        if (!result.geotag && !isVideo) {
            if (const auto position = PhotoLocationReader::read(*source)) {
                PendingGeotag geotag{position->latitude, position->longitude, std::nullopt};
                if (const auto placemark =
                        gazetteer.reverseGeocodeNow(position->latitude, position->longitude)) {
                    const std::optional<QString> name = Gazetteer::placeName(*placemark);
                    if (name && !name->isEmpty())
                        geotag.locationName = name;
                }
                result.geotag = geotag;
            }
        }
        if (source->size() == 0)
            continue; // no bytes to keep
        // Under a hidden name until its record is stored: a process that ends before leaves no
        // file without a record behind (the next start removes it).
        const QString name = newFileName(path);
        const bool staged = MediaCopy::stageInMediaFolder(*source, name, [&](qint64 bytes) {
            if (bytesCopied)
                *bytesCopied += bytes;
            return !cancellation.isCancelled();
        });
        if (staged) {
            result.files.push_back(ImportedFile{name, isVideo});
            result.markdown += reference(name, isVideo);
        }
    }
    return result;
}

QCoro::Task<> MediaImporter::importMedia(QStringList paths, std::shared_ptr<JournalEntry> entry,
                                         ModelContext& context, Host host) {
    if (!entry || !entry->persistentModelID().isValid())
        co_return;
    // Only the identity crosses the wait: the entry may be deleted meanwhile.
    const PersistentIdentifier id = entry->persistentModelID();
    entry.reset();
    QPointer<ModelContext> contextGuard(&context);
    QPointer<MediaImporter> self(this);

    qint64 total = 0;
    for (const QString& path : paths)
        total += std::max<qint64>(0, QFileInfo(path).size());
    m_bytesTotal += total;
    ++m_running;
    LocalMediaManager::shared(); // made on the main thread before a worker reaches it
    QFuture<CopyResult> copying = BackgroundWork::startOn(
        m_pool, [paths, gazetteer = &m_gazetteer, counter = &m_bytesCopied, shutdown = m_shutdown] {
            return copyFiles(paths, *gazetteer, counter, shutdown);
        });
    const CopyResult result = co_await copying;
    if (!self) {
        removeCopies(result.files);
        co_return;
    }
    if (--m_running == 0) {
        m_bytesCopied = 0;
        m_bytesTotal = 0;
    }

    auto target = liveEntry(contextGuard, id);
    // An entry that went to the trash meanwhile is read-only: it takes no media.
    if (!target || !EntryChanges::admit(*target, EntryChanges::Kind::mediaAdded)) {
        // Nobody to attach them to: the copies go again rather than lie unreferenced.
        removeCopies(result.files);
        emit importFinished();
        co_return;
    }
    for (const ImportedFile& file : result.files) {
        auto attachment =
            Attachment::make(file.filename, file.isVideo ? AttachmentType::video : AttachmentType::photo);
        if (file.filename.toLower().endsWith(QLatin1String(".gif")))
            attachment->setTypeRaw(QStringLiteral("gif"));
        contextGuard->insert(attachment);
        target->appendAttachment(attachment);
    }
    target->setModifiedDate(Clock::now());
    const bool inDraft = host.takeIntoDraft && host.takeIntoDraft(target, result.markdown, result.geotag);
    if (!inDraft) {
        // The editor has moved on: the references go into the stored body of the entry they
        // belong to, written like a draft flush.
        const QString body = appendingReferences(target->bodyText(), result.markdown);
        target->setBodyText(body);
        target->setPreviewSnippet(makePreviewSnippet(body));
    }
    // The records are stored now, not with the next write-back of the drafts: after a crash the
    // references the recovery file brings back find their media. (The drafts themselves are not
    // in the entry; a save that fails leaves the records pending for the next one.)
    try {
        contextGuard->save();
    } catch (const StoreError& error) {
        std::printf("Saving the imported media failed: %s\n", error.description().toUtf8().constData());
        std::fflush(stdout);
    }
    // The files appear with their records, in the same turn of the event loop: nothing can look
    // for them in between. (A process that ends right here leaves them to the next start, which
    // puts a copy whose record was stored in place.)
    for (const ImportedFile& file : result.files) {
        if (!MediaCopy::placeStaged(file.filename)) {
            std::printf("The media file %s could not be put in place\n", file.filename.toUtf8().constData());
            std::fflush(stdout);
        }
    }
    EntryChanges::announce(target);
    if (host.notifyEntryChanged)
        host.notifyEntryChanged(target);
    emit importFinished();
}

std::optional<QString> MediaImporter::deleteAttachment(const std::shared_ptr<Attachment>& attachment,
                                                       const std::shared_ptr<JournalEntry>& entry,
                                                       ModelContext& context, const QString& text) {
    if (!attachment || !entry)
        return std::nullopt;
    const QUuid id = attachment->id();
    const EntryChanges::Outcome outcome =
        EntryChanges::apply(context, entry, EntryChanges::Kind::mediaRemoved, [&](JournalEntry& changed) {
            // Every record of the entry with that id goes, the rest keep their order.
            const std::vector<std::shared_ptr<Attachment>> current = changed.attachments();
            for (const auto& other : current) {
                if (other->id() == id)
                    changed.removeAttachment(other);
            }
            SyncManager::recordDeletedAttachmentID(id);
            context.remove(attachment);
        });
    if (!outcome.isStored())
        return std::nullopt;
    return strippingReferences(text, *attachment);
}

std::vector<std::shared_ptr<Attachment>> MediaImporter::attachUnrecorded(JournalEntry& entry,
                                                                         ModelContext& context) {
    std::vector<std::shared_ptr<Attachment>> attached;
    LocalMediaManager& media = LocalMediaManager::shared();
    QSet<QString> known;
    for (const auto& attachment : entry.attachments())
        known.insert(attachment->filename().toLower());
    const QString body = entry.bodyText();
    for (QStringView line : QStringTokenizer(body, u'\n')) {
        // The import writes each reference on a line of its own.
        line = line.trimmed();
        if (!line.startsWith(u"![](") || !line.endsWith(u')'))
            continue;
        const QString target = MarkdownDestination::read(line.sliced(4, line.size() - 5));
        const bool isVideo = target.startsWith(QLatin1String("video:"));
        if (!isVideo && !target.startsWith(QLatin1String("photo:")))
            continue;
        const QString filename = target.mid(target.indexOf(QLatin1Char(':')) + 1);
        if (filename.isEmpty() || known.contains(filename.toLower()))
            continue;
        // Only a file of the media folder that no record anywhere names: never another entry's.
        const std::optional<QString> path = media.mediaFilePath(filename);
        if (!path || !QFileInfo(*path).isFile())
            continue;
        FetchDescriptor<Attachment> naming(Predicate::equal(QStringLiteral("filename"), filename));
        naming.fetchLimit = 1;
        const auto named = context.fetch(naming);
        if (!named.empty())
            continue;
        auto attachment = Attachment::make(filename, isVideo ? AttachmentType::video : AttachmentType::photo);
        if (filename.toLower().endsWith(QLatin1String(".gif")))
            attachment->setTypeRaw(QStringLiteral("gif"));
        context.insert(attachment);
        entry.appendAttachment(attachment);
        known.insert(filename.toLower());
        attached.push_back(attachment);
    }
    return attached;
}
