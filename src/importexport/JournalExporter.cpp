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
#include "platform/FolderTree.h"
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

QString safeNameOf(const QString& journalName) {
    QString safe = journalName;
    for (QChar& c : safe) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F ||
            c.category() == QChar::Other_Control)
            c = u'-';
    }
    return BackupFolderSwap::shortenedToBytes(safe, maxSafeNameBytes);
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
    QString name; // the media file as the store names it, for the report
    QString source;
    QString destination;
};

// A failed write that means the disk (or the user's quota) has no room left.
bool isNoRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

struct CopyResult {
    QStringList failed;  // "<name>: <reason>"
    bool noRoom = false; // a file failed for want of room
};

// Worker side: copies each media file whole through a temporary file. Gives "<name>: <reason>"
// for every file that could not be copied; the others are copied all the same.
CopyResult copyMediaFiles(const std::vector<CopyJob>& jobs) {
    CopyResult result;
    for (const CopyJob& job : jobs) {
        QFile source(job.source);
        if (!source.open(QIODevice::ReadOnly)) {
            result.failed << QStringLiteral("%1: %2").arg(job.name, source.errorString());
            continue;
        }
        QSaveFile target(job.destination);
        if (!target.open(QIODevice::WriteOnly)) {
            result.failed << QStringLiteral("%1: %2").arg(job.name, target.errorString());
            continue;
        }
        QString reason;
        int error = 0;
        while (reason.isEmpty()) {
            const QByteArray chunk = source.read(1 << 20);
            if (chunk.isEmpty()) {
                if (!source.atEnd())
                    reason = source.errorString();
                break;
            }
            errno = 0;
            if (target.write(chunk) != chunk.size()) {
                error = errno ? errno : ENOSPC;
                reason = writeFailureReason(errno);
            }
        }
        if (reason.isEmpty() && !commitWhole(target, &reason, &error) && reason.isEmpty())
            reason = target.errorString();
        if (!reason.isEmpty()) {
            target.cancelWriting();
            result.failed << QStringLiteral("%1: %2").arg(job.name, reason);
            result.noRoom = result.noRoom || isNoRoom(error);
        }
    }
    return result;
}

struct WriteFailure {
    QString description;
    bool noRoom = false;
};

// Worker side of the end of a backup: the sidecar and the JSON file, both needed for a whole
// backup (without the sidecar a restore would lose the moods and bring trashed entries back).
// Why the backup cannot be finished, or none.
std::optional<WriteFailure> writeBackupFiles(const QString& jsonPath, const DayOneExport& document,
                                             const QString& sidecarPath,
                                             const QuillnestExportMetadata& metadata) {
    const auto write = [](const QString& path, const QByteArray& bytes) -> std::optional<WriteFailure> {
        QSaveFile file(path);
        QString reason;
        int error = 0;
        if (!file.open(QIODevice::WriteOnly))
            reason = file.errorString();
        else if (errno = 0; file.write(bytes) != bytes.size()) {
            error = errno ? errno : ENOSPC;
            reason = writeFailureReason(errno);
        } else if (commitWhole(file, &reason, &error))
            return std::nullopt;
        return WriteFailure{
            QStringLiteral("“%1” could not be written: %2.").arg(QFileInfo(path).fileName(), reason),
            isNoRoom(error)};
    };
    try {
        if (auto failed = write(sidecarPath, metadata.toJson()))
            return failed;
        return write(jsonPath, document.toJson());
    } catch (const ImportExportError& error) {
        return WriteFailure{error.description(), false};
    }
}

// A backup that replaces an earlier one is written beside it first: when the disk has no room
// for both, that is what is said, and the earlier backup stays as it is.
ImportExportError noRoomBesideEarlier(const QString& journalName, const QString& destination) {
    return ImportExportError(
        QStringLiteral("File"), 7,
        QStringLiteral(
            "There is no room on the disk for the new backup of “%1” beside the earlier one in “%2”: a "
            "backup is written whole before it replaces the earlier one. The earlier backup was left "
            "as it was; free some room there, or back up to another folder.")
            .arg(journalName, QDir::toNativeSeparators(destination)));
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
                                                                           QString destination,
                                                                           bool includeMedia,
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
                                                                         QString destination,
                                                                         bool includeMedia, BackupRun* run,
                                                                         ProgressCallback progress) {
    if (!journal)
        throw ImportExportError(QStringLiteral("JournalExporter"), 1,
                                QStringLiteral("No journal to back up."));
    const BackupNames names =
        chooseNames(journal->name(), destination, run ? run->folderPaths : QSet<QString>());
    const QString finalFolder = QDir(destination).absoluteFilePath(names.folderName);
    // A backup that could not be put right if cut short does not start: its log is made before
    // anything of the destination is.
    const std::shared_ptr<JobLog> log = JobLog::open(JobLog::Kind::backup);
    makeFolder(QDir(destination).absolutePath());
    if (const QFileInfo existing(finalFolder);
        (existing.exists() || existing.isSymLink()) && !existing.isDir())
        throw ImportExportError(
            QStringLiteral("File"), 1,
            QStringLiteral("The folder “%1” could not be created: a file of that name is in the way.")
                .arg(QDir::toNativeSeparators(finalFolder)));
    // An earlier backup there stays whole until the new one is: both need room on the disk. One
    // that is a link takes none here (what it leads to stays as it is, wherever it is).
    const bool replacesEarlier = FolderTree::isRealFolder(finalFolder);
    // The backup is written into a hidden folder of its own and put in place only when whole.
    QString reason;
    const QString temporary = BackupFolderSwap::makeTemporaryFolder(finalFolder, &reason);
    if (temporary.isEmpty())
        throw ImportExportError(QStringLiteral("File"), 1,
                                QStringLiteral("The folder “%1” could not be created: %2.")
                                    .arg(QDir::toNativeSeparators(finalFolder), reason));
    try {
        log->begin({{QStringLiteral("folder"), finalFolder}, {QStringLiteral("temporary"), temporary}});
    } catch (...) {
        BackupFolderSwap::takeBack(temporary);
        throw;
    }
    // Whatever ends the backup before it is in place takes the hidden folder away again.
    const auto takeBack = [log, temporary] {
        if (BackupFolderSwap::takeBack(temporary))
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
            QFuture<CopyResult> copying = BackgroundWork::start(copyMediaFiles, std::move(copies));
            const CopyResult copied = co_await copying;
            requireRunning();
            if (copied.noRoom && replacesEarlier)
                throw noRoomBesideEarlier(journal->name(), destination);
            outcome.unwrittenFiles << copied.failed;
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

    // A file several entries show is one file of the backup: said once.
    outcome.unwrittenFiles.removeDuplicates();

    QuillnestExportMetadata metadata;
    metadata.journalName = journal->name();
    metadata.colorHex = journal->colorHex();
    if (!moods.isEmpty())
        metadata.entryMoods = moods;
    metadata.iconName = journal->iconName();
    metadata.entryDetails = std::move(details);
    // Encoding and writing a large journal takes a moment: a worker does it.
    QFuture<std::optional<WriteFailure>> writing = BackgroundWork::start(
        writeBackupFiles, exportFolder.filePath(names.jsonFileName), std::move(document),
        exportFolder.filePath(QString::fromLatin1(QuillnestExportMetadata::fileName)), std::move(metadata));
    const std::optional<WriteFailure> failed = co_await writing;
    requireRunning();
    if (failed && failed->noRoom && replacesEarlier)
        throw noRoomBesideEarlier(journal->name(), destination);
    if (failed)
        throw ImportExportError(QStringLiteral("File"), 2, failed->description);
    const BackupFolderSwap::Placement placement = BackupFolderSwap::putInPlace(*log, temporary, finalFolder);
    if (!placement.placed)
        throw ImportExportError(QStringLiteral("File"), 2,
                                QStringLiteral("The backup could not be put in place at “%1”: %2.")
                                    .arg(QDir::toNativeSeparators(finalFolder), placement.failure));
    abandoned.dismiss();
    outcome.earlierLinkTarget = placement.earlierLinkTarget;
    if (!placement.earlier.isEmpty()) {
        // The backup is in place; what is left of the earlier one is sorted out on a worker (it
        // compares files). A quit meanwhile leaves the log, and the next start finishes it.
        running = RunningJobs::Registration();
        QFuture<QString> keeping =
            BackgroundWork::start(BackupFolderSwap::keepEarlier, placement.earlier, finalFolder);
        outcome.keptEarlierFiles = co_await keeping;
    }
    log->finish();
    co_return outcome;
}
