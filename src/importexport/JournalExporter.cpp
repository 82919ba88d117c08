#include "importexport/JournalExporter.h"

#include "importexport/BackupFolderSwap.h"
#include "importexport/DayOneExport.h"
#include "importexport/ImportExportError.h"
#include "importexport/Iso8601.h"
#include "importexport/JobLog.h"
#include "importexport/QuillnestExportMetadata.h"
#include "importexport/RunningJobs.h"
#include "platform/BackgroundWork.h"
#include "platform/EventLoopYield.h"
#include "platform/PendingFile.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/MediaCopy.h"
#include "store/ModelContext.h"
#include "store/Mood.h"
#include "store/Tag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

const QString untitled = QStringLiteral("Untitled Entry");

// Leaves room for " Export" and a " 12" that tells two backups apart, inside the 255 bytes a
// file name may have.
constexpr qsizetype maxSafeNameBytes = 240;

QString shortened(const QString& name) {
    QString result = name;
    while (result.toUtf8().size() > maxSafeNameBytes) {
        result.chop(1);
        if (!result.isEmpty() && result.back().isHighSurrogate())
            result.chop(1);
    }
    return result;
}

QString safeNameOf(const QString& journalName) {
    QString safe = journalName;
    for (QChar& c : safe) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F ||
            c.category() == QChar::Other_Control)
            c = u'-';
    }
    return shortened(safe);
}

JournalExporter::BackupNames namesFor(const QString& safeName) {
    JournalExporter::BackupNames names;
    names.safeName = safeName;
    names.folderName = safeName + QStringLiteral(" Export");
    names.jsonFileName = safeName + QStringLiteral(".json");
    // A journal named like the sidecar must not take its file.
    if (names.jsonFileName == QLatin1String(QuillnestExportMetadata::fileName))
        names.jsonFileName = safeName + QStringLiteral(" Journal.json");
    return names;
}

void makeFolder(const QString& path) {
    std::error_code error;
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    std::filesystem::create_directories(native, error);
    if (std::filesystem::is_directory(native))
        return;
    throw ImportExportError(QStringLiteral("File"), error.value(),
                            QStringLiteral("The folder “%1” could not be created: %2.")
                                .arg(QDir::toNativeSeparators(path),
                                     error ? QString::fromStdString(error.message())
                                           : QStringLiteral("a file of that name is in the way")));
}

struct MediaKind {
    QString list; // the record list and kind folder
    QString type; // the record's "type"
};

MediaKind mediaKindOf(const QString& typeRaw) {
    if (typeRaw == QLatin1String("video"))
        return {QStringLiteral("videos"), QStringLiteral("mp4")};
    if (typeRaw == QLatin1String("pdf"))
        return {QStringLiteral("pdfs"), QStringLiteral("pdf")};
    return {QStringLiteral("photos"), QStringLiteral("jpeg")};
}

struct CopyJob {
    QString name;   // the media file as the store names it, for the report
    QString source;
    QString destination;
};

// Worker side: copies each media file whole through a temporary file. Gives "<name>: <reason>"
// for every file that could not be copied; the others are copied all the same.
QStringList copyMediaFiles(const std::vector<CopyJob>& jobs) {
    QStringList failed;
    for (const CopyJob& job : jobs) {
        QFile source(job.source);
        if (!source.open(QIODevice::ReadOnly)) {
            failed << QStringLiteral("%1: %2").arg(job.name, source.errorString());
            continue;
        }
        QSaveFile target(job.destination);
        if (!target.open(QIODevice::WriteOnly)) {
            failed << QStringLiteral("%1: %2").arg(job.name, target.errorString());
            continue;
        }
        QString reason;
        while (reason.isEmpty()) {
            const QByteArray chunk = source.read(1 << 20);
            if (chunk.isEmpty()) {
                if (!source.atEnd())
                    reason = source.errorString();
                break;
            }
            errno = 0;
            if (target.write(chunk) != chunk.size())
                reason = writeFailureReason(errno);
        }
        if (reason.isEmpty() && !commitWhole(target, &reason) && reason.isEmpty())
            reason = target.errorString();
        if (!reason.isEmpty()) {
            target.cancelWriting();
            failed << QStringLiteral("%1: %2").arg(job.name, reason);
        }
    }
    return failed;
}

// Worker side of the end of a backup: the sidecar and the JSON file, both needed for a whole
// backup (without the sidecar a restore would lose the moods and bring trashed entries back).
// The reason the backup cannot be finished, or none.
std::optional<QString> writeBackupFiles(const QString& jsonPath, const DayOneExport& document,
                                        const QString& sidecarPath, const QuillnestExportMetadata& metadata) {
    const auto write = [](const QString& path, const QByteArray& bytes) -> std::optional<QString> {
        QSaveFile file(path);
        QString reason;
        if (!file.open(QIODevice::WriteOnly))
            reason = file.errorString();
        else if (errno = 0; file.write(bytes) != bytes.size())
            reason = writeFailureReason(errno);
        else if (commitWhole(file, &reason))
            return std::nullopt;
        return QStringLiteral("“%1” could not be written: %2.").arg(QFileInfo(path).fileName(), reason);
    };
    try {
        if (auto failed = write(sidecarPath, metadata.toJson()))
            return failed;
        return write(jsonPath, document.toJson());
    } catch (const ImportExportError& error) {
        return error.description();
    }
}

bool isFinite(const std::optional<double>& value) {
    return value && std::isfinite(*value);
}

// The backup folder this journal may write: its own name unless this run already wrote it, or
// it holds the backup of a journal of another name.
JournalExporter::BackupNames chooseNames(const QString& journalName, const QString& destination,
                                         const QSet<QString>& taken) {
    const QString safe = safeNameOf(journalName);
    for (int n = 1;; ++n) {
        const auto names = namesFor(n == 1 ? safe : QStringLiteral("%1 %2").arg(safe).arg(n));
        const QString folder = QDir(destination).absoluteFilePath(names.folderName);
        if (taken.contains(folder))
            continue;
        const auto earlier = QuillnestExportMetadata::readFromFolder(folder);
        if (earlier && earlier->journalName != journalName)
            continue;
        return names;
    }
}

} // namespace

JournalExporter::BackupNames JournalExporter::backupNames(const QString& journalName) {
    return namesFor(safeNameOf(journalName));
}

QString JournalExporter::entryText(const QString& title, const QString& body) {
    if (title.isEmpty() || title == untitled)
        return body;
    return QStringLiteral("# ") + title + QStringLiteral("\n\n") + body;
}

std::pair<QString, QString> JournalExporter::splitEntryText(const QString& text) {
    const qsizetype gap = text.indexOf(QStringLiteral("\n\n"));
    if (!text.startsWith(QStringLiteral("# ")) || gap < 0)
        return {untitled, text};
    return {text.mid(2, gap - 2), text.mid(gap + 2)};
}

QCoro::Task<JournalExporter::BackupOutcome> JournalExporter::exportJournal(std::shared_ptr<Journal> journal,
                                                                          QString destination, bool includeMedia,
                                                                          ProgressCallback progress) {
    // Awaited through a named local: GCC 12 mishandles temporaries in co_await expressions (they can be
    // destroyed twice).
    QCoro::Task<BackupOutcome> writing =
        writeBackup(std::move(journal), std::move(destination), includeMedia, nullptr, std::move(progress));
    BackupOutcome outcome = co_await writing;
    co_return outcome;
}

QCoro::Task<JournalExporter::BackupOutcome>
JournalExporter::exportJournalWithProgress(std::shared_ptr<Journal> journal, QString destination,
                                           bool includeMedia, BackupRun& run, ProgressCallback progress) {
    QCoro::Task<BackupOutcome> writing =
        writeBackup(std::move(journal), std::move(destination), includeMedia, &run, std::move(progress));
    BackupOutcome outcome = co_await writing;
    co_return outcome;
}

QCoro::Task<JournalExporter::BackupOutcome> JournalExporter::writeBackup(std::shared_ptr<Journal> journal,
                                                                        QString destination, bool includeMedia,
                                                                        BackupRun* run,
                                                                        ProgressCallback progress) {
    if (!journal)
        throw ImportExportError(QStringLiteral("JournalExporter"), 1,
                                QStringLiteral("No journal to back up."));
    const BackupNames names =
        chooseNames(journal->name(), destination, run ? run->folderPaths : QSet<QString>());
    const QString finalFolder = QDir(destination).absoluteFilePath(names.folderName);
    makeFolder(QDir(destination).absolutePath());
    if (const QFileInfo existing(finalFolder);
        (existing.exists() || existing.isSymLink()) && !existing.isDir())
        throw ImportExportError(
            QStringLiteral("File"), 1,
            QStringLiteral("The folder “%1” could not be created: a file of that name is in the way.")
                .arg(QDir::toNativeSeparators(finalFolder)));
    // The backup is written into a hidden folder of its own and put in place only when whole.
    QString reason;
    const QString temporary = BackupFolderSwap::makeTemporaryFolder(finalFolder, &reason);
    if (temporary.isEmpty())
        throw ImportExportError(QStringLiteral("File"), 1,
                                QStringLiteral("The folder “%1” could not be created: %2.")
                                    .arg(QDir::toNativeSeparators(finalFolder), reason));
    const std::shared_ptr<JobLog> log =
        JobLog::start(JobLog::Kind::backup,
                      {{QStringLiteral("folder"), finalFolder}, {QStringLiteral("temporary"), temporary}});
    // Whatever ends the backup before it is in place takes the hidden folder away again.
    const auto takeBack = [log, temporary] {
        if (QDir(temporary).removeRecursively())
            log->finish();
        // else its log stays, and the next start removes the rest
    };
    auto abandoned = qScopeGuard(takeBack);
    const auto stopped = std::make_shared<bool>(false);
    RunningJobs::Registration running = RunningJobs::add([stopped, takeBack] {
        *stopped = true;
        takeBack();
    });
    const auto requireRunning = [&stopped, run] {
        if (*stopped)
            throw ImportExportError(QStringLiteral("JournalExporter"), 5,
                                    QStringLiteral("The backup was stopped because Quillnest quit."));
        if (run && run->cancellation.isCancelled())
            throw ImportExportError(QStringLiteral("JournalExporter"), 6,
                                    QStringLiteral("The backup was cancelled."));
    };
    requireRunning();
    if (run)
        run->folderPaths.insert(finalFolder);
    const QDir exportFolder(temporary);
    if (includeMedia) {
        for (const char* kind : {"photos", "videos", "pdfs"})
            makeFolder(exportFolder.filePath(QString::fromLatin1(kind)));
    }

    // The journal's entries in store order, with their media records and tags read in bulk.
    std::vector<std::shared_ptr<JournalEntry>> entries;
    if (ModelContext* context = journal->modelContext()) {
        FetchDescriptor<JournalEntry> descriptor(
            Predicate::equal(QStringLiteral("journal"), QVariant::fromValue(journal->persistentModelID())));
        descriptor.relationshipKeyPathsForPrefetching = {QStringLiteral("attachments"),
                                                         QStringLiteral("tags")};
        entries = context->fetch(descriptor);
    } else {
        entries = journal->entries();
    }

    const LocalMediaManager& media = LocalMediaManager::shared();
    BackupOutcome outcome;
    outcome.folder = finalFolder;
    DayOneExport document;
    document.entries.reserve(entries.size());
    std::vector<std::optional<QuillnestEntryDetails>> details;
    details.reserve(entries.size());
    QHash<QString, QString> moods;
    const qint64 count = static_cast<qint64>(entries.size());

    for (qint64 index = 0; index < count; ++index) {
        const auto& entry = entries[static_cast<size_t>(index)];
        DayOneRawEntry record;
        QuillnestEntryDetails extra;
        const QString uuid =
            entry->originalUUID().value_or(entry->id().toString(QUuid::WithoutBraces).toUpper());
        record.uuid = uuid;
        extra.uuid = uuid;
        extra.originalUUID = entry->originalUUID();
        if (const auto moodRaw = entry->moodRaw(); moodRaw && MoodRaw::fromRawValue(*moodRaw)) {
            moods.insert(uuid, *moodRaw);
            extra.moodRaw = moodRaw;
        }

        std::vector<CopyJob> copies;
        for (const auto& attachment : entry->attachments()) {
            const QString identifier = attachment->id().toString(QUuid::Id128).toUpper();
            const MediaKind kind = mediaKindOf(attachment->typeRaw());
            DayOneRawMedia item{identifier, identifier, kind.type};
            auto& list = kind.list == QLatin1String("videos") ? record.videos
                         : kind.list == QLatin1String("pdfs") ? record.pdfs
                                                              : record.photos;
            if (!list)
                list.emplace();
            list->push_back(item);
            extra.media.push_back({identifier, attachment->filename(), attachment->typeRaw(),
                                   Iso8601::formatInternetDateTime(attachment->creationDate())});
            if (includeMedia) {
                copies.push_back({attachment->filename(), media.resolveMediaURL(attachment->filename()),
                                  QDir(exportFolder.filePath(kind.list))
                                      .filePath(identifier + QLatin1Char('.') + kind.type)});
            }
        }

        if (isFinite(entry->latitude()) && isFinite(entry->longitude())) {
            record.location = DayOneRawLocation{entry->latitude(), entry->longitude(), entry->locationName(),
                                                std::nullopt,      std::nullopt,       std::nullopt};
        } else {
            extra.latitude = entry->latitude();
            extra.longitude = entry->longitude();
            extra.locationName = entry->locationName();
        }
        if (const auto weather = entry->weatherSummary())
            record.weather = DayOneRawWeather{std::nullopt, *weather};
        record.creationDate = Iso8601::formatInternetDateTime(entry->creationDate());
        if (const auto modified = entry->modifiedDate())
            record.modifiedDate = Iso8601::formatInternetDateTime(*modified);
        if (const auto trashed = entry->trashedDate())
            extra.trashedDate = Iso8601::formatInternetDateTime(*trashed);
        const QString title = entry->title();
        const QString body = entry->bodyText();
        record.text = entryText(title, body);
        if (splitEntryText(*record.text) != std::pair<QString, QString>(title, body))
            extra.title = title;
        QStringList tagNames;
        for (const auto& tag : entry->tags())
            tagNames << tag->name();
        record.tags = tagNames;
        record.starred = entry->isStarred();
        record.isPinned = entry->isPinned();
        record.creationDeviceType = entry->deviceInfo();
        document.entries.push_back(std::move(record));
        details.push_back(std::move(extra));

        if (!copies.empty()) {
            // Awaited through a named local: GCC 12 mishandles temporaries in co_await expressions (they can
            // be destroyed twice).
            QFuture<QStringList> copying =
                QtConcurrent::run(BackgroundWork::pool(), copyMediaFiles, std::move(copies));
            const QStringList failed = co_await copying;
            requireRunning();
            outcome.unwrittenFiles << failed;
        }

        co_await yieldToEventLoop();
        requireRunning();
        if (run) {
            ++run->processedCount;
            if (progress)
                progress(run->processedCount, std::max<qint64>(run->totalCount, 1));
        } else if (progress) {
            progress(index + 1, count);
        }
        if (index % 10 == 0) {
            co_await yieldToEventLoop();
            requireRunning();
        }
    }

    QuillnestExportMetadata metadata;
    metadata.journalName = journal->name();
    metadata.colorHex = journal->colorHex();
    if (!moods.isEmpty())
        metadata.entryMoods = moods;
    metadata.iconName = journal->iconName();
    metadata.entryDetails = std::move(details);
    // Encoding and writing a large journal takes a moment: a worker does it.
    QFuture<std::optional<QString>> writing = QtConcurrent::run(
        BackgroundWork::pool(), writeBackupFiles, exportFolder.filePath(names.jsonFileName),
        std::move(document), exportFolder.filePath(QString::fromLatin1(QuillnestExportMetadata::fileName)),
        std::move(metadata));
    const std::optional<QString> failed = co_await writing;
    requireRunning();
    if (failed)
        throw ImportExportError(QStringLiteral("File"), 2, *failed);
    if (!BackupFolderSwap::putInPlace(*log, temporary, finalFolder, &reason))
        throw ImportExportError(QStringLiteral("File"), 2,
                                QStringLiteral("The backup could not be put in place at “%1”: %2.")
                                    .arg(QDir::toNativeSeparators(finalFolder), reason));
    abandoned.dismiss();
    log->finish();
    co_return outcome;
}
