// The media half of the Day One import: finding a record's file in its kind folder, copying it
// into the media folder with a thumbnail, and linking it from the entry.
#include "importexport/DayOneImporter.h"

#include "importexport/ImportUndoLog.h"
#include "platform/BackgroundWork.h"
#include "platform/FFmpegVideo.h"
#include "platform/MarkdownDestination.h"
#include "store/Attachment.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/MediaCopy.h"
#include "store/MediaImageReader.h"
#include "store/ModelContext.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <sys/stat.h>

namespace {

constexpr int thumbnailPixelSize = 160;

bool isImageExtension(const QString& extension) {
    static const QStringList images{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("webp")};
    return images.contains(extension.toLower());
}

bool isRegularFileIn(const QString& folder, const QString& name) {
    if (!LocalMediaManager::isSafeFileName(name))
        return false;
    struct stat info;
    return ::lstat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

std::optional<QByteArray> encodeJpeg(QImage image) {
    if (image.isNull())
        return std::nullopt;
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: see-through areas go white rather than black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(70);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

struct CopiedMedia {
    QString name;
    bool created = false;
    bool thumbnailCreated = false;
    QString failure; // no copy was made: why
};

// Worker side of one media file: copy it in, then make a photo's thumbnail beside it.
CopiedMedia copyIntoMediaFolder(const QString& folder, const QString& sourceName, AttachmentType kind,
                                const MediaCopy::PlacementGuard& guard) {
    auto source = MediaCopy::openSourceFile(folder, sourceName);
    if (!source)
        return {sourceName, false, false, QStringLiteral("could not be read")};
    QString failure;
    const auto placed = MediaCopy::placeInMediaFolder(*source, sourceName, {}, guard, &failure);
    if (!placed)
        return {sourceName, false, false, QStringLiteral("could not be copied (%1)").arg(failure)};
    CopiedMedia copied{placed->name, placed->created, false, QString()};
    if (kind != AttachmentType::photo)
        return copied;
    const QString thumbnailName = QStringLiteral("thumb_") + placed->name;
    const auto thumbnailPath = LocalMediaManager::shared().mediaFilePath(thumbnailName);
    if (!thumbnailPath)
        return copied;
    const bool thumbnailExisted = QFile::exists(*thumbnailPath);
    // A file that was already here has its thumbnail already.
    if (!placed->created && thumbnailExisted)
        return copied;
    const auto image = MediaImageReader::readFile(*LocalMediaManager::shared().mediaFilePath(placed->name),
                                                  thumbnailPixelSize);
    if (const auto thumbnail = image ? encodeJpeg(*image) : std::nullopt) {
        // Only a thumbnail this import makes is its own to log (and to take back).
        if (MediaCopy::writeAtomically(*thumbnailPath, thumbnailName, *thumbnail,
                                       thumbnailExisted ? MediaCopy::PlacementGuard() : guard))
            copied.thumbnailCreated = !thumbnailExisted;
    }
    return copied;
}

// How the export names a media file it lacks: its md5 (else identifier) and type.
QString exportName(const DayOneRawMedia& media) {
    const QString base = media.md5.value_or(media.identifier.value_or(QStringLiteral("(no name)")));
    return media.type && !media.type->isEmpty() ? base + QLatin1Char('.') + *media.type : base;
}

} // namespace

DayOneImporter::FolderIndex DayOneImporter::indexMediaFolder(const QString& folder) {
    FolderIndex index;
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        if (!LocalMediaManager::isSafeFileName(name))
            continue;
        const QString lower = name.toLower();
        index.insert(lower, name);
        const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
        index.insert(dot < 0 ? lower : lower.left(dot), name);
    }
    return index;
}

QStringList DayOneImporter::candidateExtensions(AttachmentType kind, const std::optional<QString>& type) {
    QStringList extensions{type.value_or(QString()).toLower()};
    switch (kind) {
    case AttachmentType::photo:
        extensions << QStringLiteral("jpeg") << QStringLiteral("jpg") << QStringLiteral("png")
                   << QStringLiteral("heic");
        break;
    case AttachmentType::video:
        extensions << QStringLiteral("mp4") << QStringLiteral("mov") << QStringLiteral("m4v");
        break;
    case AttachmentType::pdf:
        extensions << QStringLiteral("pdf");
        break;
    }
    extensions.removeAll(QString());
    return extensions;
}

namespace {

// The names a record's file may have in its kind folder, most likely first.
QStringList candidateNames(const DayOneRawMedia& media, AttachmentType kind) {
    const QStringList extensions = DayOneImporter::candidateExtensions(kind, media.type);
    QStringList candidates;
    for (const auto& base : {media.md5, media.identifier}) {
        if (!base)
            continue;
        const QString lower = base->toLower();
        for (const QString& extension : extensions)
            candidates << lower + QLatin1Char('.') + extension;
        candidates << lower;
    }
    return candidates;
}

// Why a record's file was not found (locateMediaFile): "not a regular file" when something of
// one of its names is there (a link, a pipe, a folder), else "not in the export".
QString whyNotFound(const DayOneRawMedia& media, const DayOneImporter::FolderIndex& index,
                    AttachmentType kind) {
    for (const QString& candidate : candidateNames(media, kind)) {
        if (LocalMediaManager::isSafeFileName(candidate) && index.contains(candidate))
            return QStringLiteral("not a regular file");
    }
    return QStringLiteral("not in the export");
}

} // namespace

std::optional<QString> DayOneImporter::locateMediaFile(const DayOneRawMedia& media, const FolderIndex& index,
                                                       const QString& folder, AttachmentType kind) {
    for (const QString& candidate : candidateNames(media, kind)) {
        // Names come from the export's JSON: only a plain name inside the folder is looked at.
        if (!LocalMediaManager::isSafeFileName(candidate))
            continue;
        const auto listed = index.constFind(candidate);
        if (listed != index.constEnd() && isRegularFileIn(folder, *listed))
            return *listed;
        if (isRegularFileIn(folder, candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QByteArray> DayOneImporter::makePhotoThumbnail(const QByteArray& bytes, int maxPixelSize) {
    const auto image = MediaImageReader::readData(bytes, maxPixelSize);
    return image ? encodeJpeg(*image) : std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> DayOneImporter::makeVideoThumbnail(QString videoFile) {
    // The first frame at the video's own size (the bound only rules out absurd dimensions),
    // decoded on a worker so the window stays responsive.
    // Awaited through a named local: GCC 12 mishandles temporaries in co_await expressions (they can be
    // destroyed twice).
    QFuture<std::optional<QByteArray>> decoding =
        BackgroundWork::start([videoFile]() -> std::optional<QByteArray> {
            const auto frame = FFmpegVideo::frameAt(videoFile, 0.0, 1 << 15);
            return frame ? encodeJpeg(*frame) : std::nullopt;
        });
    std::optional<QByteArray> thumbnail = co_await decoding;
    co_return thumbnail;
}

QStringList DayOneImporter::dayOneLinksTo(const QString& key) {
    QStringList links;
    // Photos as Day One writes them, then videos and PDFs (whose links name their kind), then
    // the forms of older exports.
    for (const char* form :
         {"![](dayone-moment://%1)", "![](dayone-moment:/photo/%1)", "![](dayone-moment:/video/%1)",
          "![](dayone-moment:/pdfAttachment/%1)", "![](photo:%1)", "![](video:%1)", "![](pdf:%1)"})
        links << QString::fromLatin1(form).arg(key);
    return links;
}

QString DayOneImporter::mediaLink(const QString& name, AttachmentType kind) {
    const QString target = MarkdownDestination::written(name);
    if (kind == AttachmentType::photo || isImageExtension(LocalMediaManager::pathExtension(name)))
        return QStringLiteral("![](%1)").arg(target);
    if (kind == AttachmentType::video)
        return QStringLiteral("[Video](%1)").arg(target);
    return QStringLiteral("[Document](%1)").arg(target);
}

QCoro::Task<> DayOneImporter::importMedia(std::vector<DayOneRawMedia> media, const FolderIndex& index,
                                          QString folder, AttachmentType kind,
                                          std::shared_ptr<JournalEntry> entry, QString& body,
                                          std::vector<std::shared_ptr<Attachment>>& attachments,
                                          ModelContext& context, ImportUndoLog* undo, QStringList* unimported,
                                          LinkRewrites* rewrites) {
    LocalMediaManager& store = LocalMediaManager::shared();
    const MediaCopy::PlacementGuard guard = undo ? undo->mediaGuard() : MediaCopy::PlacementGuard();
    for (const DayOneRawMedia& record : media) {
        const auto sourceName = locateMediaFile(record, index, folder, kind);
        if (!sourceName) {
            if (unimported)
                *unimported << QStringLiteral("%1: %2").arg(exportName(record),
                                                            whyNotFound(record, index, kind));
            continue;
        }
        // Media files can be large; copying them must not hold up the window.
        // Awaited through named locals: GCC 12 mishandles temporaries in co_await expressions (they can be
        // destroyed twice).
        QFuture<CopiedMedia> copying =
            BackgroundWork::start(copyIntoMediaFolder, folder, *sourceName, kind, guard);
        const CopiedMedia copied = co_await copying;
        if (!copied.failure.isEmpty()) {
            if (unimported)
                *unimported << QStringLiteral("%1: %2").arg(copied.name, copied.failure);
            continue;
        }
        QStringList written;
        if (copied.created)
            written << copied.name;
        if (copied.thumbnailCreated)
            written << QStringLiteral("thumb_") + copied.name;

        if (kind == AttachmentType::video) {
            // As for photos: a new file gets a fresh thumbnail, a file already here keeps its own.
            const QString thumbnailName = QStringLiteral("thumb_") + copied.name;
            const auto thumbnailPath = store.mediaFilePath(thumbnailName);
            const bool thumbnailExisted = thumbnailPath && QFile::exists(*thumbnailPath);
            if (thumbnailPath && (copied.created || !thumbnailExisted)) {
                const QString videoPath = *store.mediaFilePath(copied.name);
                auto making = makeVideoThumbnail(videoPath);
                const auto thumbnail = co_await making;
                if (thumbnail &&
                    MediaCopy::writeAtomically(*thumbnailPath, thumbnailName, *thumbnail,
                                               thumbnailExisted ? MediaCopy::PlacementGuard() : guard) &&
                    !thumbnailExisted)
                    written << thumbnailName;
            }
        }

        if (!entry->isLiveIn(context)) {
            // The entry went away while the file was copied: the copy has no one to belong to.
            for (const QString& name : written) {
                if (const auto path = store.mediaFilePath(name))
                    QFile::remove(*path);
            }
            co_return;
        }
        if (undo) {
            for (const QString& name : written)
                undo->addMediaFile(name, entry);
        }

        auto attachment = Attachment::make(copied.name, kind);
        entry->appendAttachment(attachment);
        context.insert(attachment);
        attachments.push_back(attachment);

        const QString link = mediaLink(copied.name, kind);
        LinkRewrites made;
        const std::optional<QString> keys[] = {record.md5, record.identifier};
        for (int k = 0; k < 2; ++k) {
            if (!keys[k] || keys[k]->isEmpty())
                continue;
            for (const QString& form : dayOneLinksTo(*keys[k]))
                made.emplace_back(form, link);
            // A link whose target is the md5 alone names the same item.
            if (k == 0)
                made.emplace_back(QStringLiteral("](%1)").arg(*keys[k]),
                                  QStringLiteral("](%1)").arg(copied.name));
        }
        body = rewritten(body, made);
        if (rewrites)
            rewrites->insert(rewrites->end(), made.begin(), made.end());
    }
}

QString DayOneImporter::rewritten(QString text, const LinkRewrites& rewrites) {
    for (const auto& [from, to] : rewrites)
        text.replace(from, to);
    return text;
}
