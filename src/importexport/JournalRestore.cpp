// Reading a backup folder back as a new journal, a slice of entries at a time.
#include "importexport/JournalRestore.h"

#include "importexport/JournalExporter.h"

#include "importexport/DayOneExport.h"
#include "importexport/DayOneExportReader.h"
#include "importexport/DayOneImporter.h"
#include "importexport/ImportExportError.h"
#include "importexport/ImportUndoLog.h"
#include "importexport/Iso8601.h"
#include "importexport/JobLog.h"
#include "importexport/QuillnestExportMetadata.h"
#include "importexport/TagResolver.h"
#include "importexport/UnfinishedJobs.h"
#include "platform/Clock.h"
#include "store/Attachment.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/MediaCopy.h"
#include "store/ModelContext.h"
#include "store/Mood.h"
#include "store/Tag.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

struct MediaSource {
    AttachmentType kind;
    QString folder;      // "photos", "videos" or "pdfs"
    QString defaultType; // when the record has no "type"
};

const MediaSource mediaSources[] = {
    {AttachmentType::photo, QStringLiteral("photos"), QStringLiteral("jpeg")},
    {AttachmentType::video, QStringLiteral("videos"), QStringLiteral("mp4")},
    {AttachmentType::pdf, QStringLiteral("pdfs"), QStringLiteral("pdf")},
};

// Why a file is not brought back from a backup that has no media folder at all: it was written
// without its media (a backup of the text only).
const QString madeWithoutMedia = QStringLiteral("not in the backup, which was made without media files");

struct PendingMedia {
    int source;
    const DayOneRawMedia* record;
    const QuillnestMediaDetails* details = nullptr;
    bool used = false;
};

QDateTime dateOrNow(const std::optional<QString>& text) {
    if (text) {
        if (auto date = Iso8601::parseInternetDateTime(*text))
            return *date;
    }
    return Clock::now();
}

// The record's media in the order they went out (the sidecar's order), then any the sidecar
// does not know in the order photos, videos, PDFs.
std::vector<PendingMedia> mediaInOrder(const DayOneRawEntry& record, const QuillnestEntryDetails* details) {
    std::vector<PendingMedia> all;
    const std::optional<std::vector<DayOneRawMedia>>* lists[] = {&record.photos, &record.videos,
                                                                 &record.pdfs};
    for (int k = 0; k < 3; ++k) {
        if (!*lists[k])
            continue;
        for (const DayOneRawMedia& item : **lists[k])
            all.push_back({k, &item});
    }
    std::vector<PendingMedia> ordered;
    if (details) {
        for (const QuillnestMediaDetails& known : details->media) {
            for (PendingMedia& pending : all) {
                const auto& key = pending.record->md5 ? pending.record->md5 : pending.record->identifier;
                if (!pending.used && key == known.identifier) {
                    pending.used = true;
                    ordered.push_back({pending.source, pending.record, &known});
                    break;
                }
            }
        }
    }
    for (const PendingMedia& pending : all) {
        if (!pending.used)
            ordered.push_back(pending);
    }
    return ordered;
}

ImportExportError notWhole(const QString& why) {
    return ImportExportError(
        QStringLiteral("JournalExporter"), 4,
        QStringLiteral("This backup is not whole: %1 Restoring it would lose the entries' "
                       "moods and bring entries back from the trash. Back up the journal "
                       "again, or choose another backup.")
            .arg(why));
}

// A backup cut short while it was written (the hidden folder of one being written, or a folder
// an earlier version wrote file by file) is refused: it would restore without what its sidecar
// carries, or with the sidecar of another backup.
void requireFinishedFolder(const QString& folder) {
    static const QRegularExpression unfinished(
        QStringLiteral(R"(\A\..+ Export\.[A-Za-z0-9]{6}\.(?:part|old)\z)"));
    if (unfinished.match(QFileInfo(QDir::cleanPath(folder)).fileName()).hasMatch())
        throw notWhole(QStringLiteral("this hidden folder holds a backup that was still being written."));
}

ImportExportError noBackup(const QString& why) {
    return ImportExportError(QStringLiteral("JournalExporter"), 3,
                             QStringLiteral("Export JSON not found in this folder. %1 Choose the folder of a "
                                            "Quillnest backup (“<journal> Export”) or of a Day One export.")
                                 .arg(why));
}

// The backup's own JSON file: the one its sidecar or its folder name gives ("<name>.json" in
// "<name> Export"), or Day One's "Journal.json"; in a folder without such a file, the one JSON
// file that reads as a backup. Other JSON files beside it (a sync payload, say) are never read
// as the backup, and a folder that holds no backup, or several that could each be it, is refused.
QString findBackupJson(const QString& folder, const std::optional<QuillnestExportMetadata>& metadata,
                       const DayOneExportReader::ReadHook& hook) {
    const QDir dir(folder);
    const QStringList names = DayOneImporter::jsonFileNames(folder);
    QStringList expected;
    if (metadata) {
        const auto names = JournalExporter::backupNames(metadata->journalName);
        expected << names.jsonFileName;
    }
    const QString folderName = QFileInfo(QDir::cleanPath(folder)).fileName();
    if (folderName.endsWith(QLatin1String(" Export"))) {
        expected << folderName.chopped(7) + QStringLiteral(".json")
                 << folderName.chopped(7) + QStringLiteral(" Journal.json");
    }
    expected << QStringLiteral("Journal.json");
    for (const QString& name : expected) {
        if (names.contains(name))
            return dir.filePath(name);
    }
    QStringList found;
    for (const QString& name : names) {
        if (DayOneImporter::holdsExport(dir.filePath(name), hook))
            found << name;
    }
    if (found.size() == 1)
        return dir.filePath(found.first());
    const auto quoted = [](const QStringList& list) {
        return QStringLiteral("“") + list.join(QStringLiteral("”, “")) + QStringLiteral("”");
    };
    if (found.size() > 1)
        throw noBackup(QStringLiteral("It holds several journal files (%1), and none is named by the backup.")
                           .arg(quoted(found)));
    if (names.isEmpty())
        throw ImportExportError(QStringLiteral("JournalExporter"), 3,
                                QStringLiteral("Export JSON not found in this folder."));
    throw noBackup(QStringLiteral("Its JSON files (%1) are not journal backups.").arg(quoted(names)));
}

ImportExportError pairedWrongly(const QString& jsonName) {
    return notWhole(QStringLiteral("“%1” and “%2” were written by different backups, so one of them was "
                                   "cut short.")
                        .arg(QString::fromLatin1(QuillnestExportMetadata::fileName), jsonName));
}

// What can be told before any entry is decoded: a sidecar that lists the entries lists as many
// as the JSON file holds. (That each entry is the one it was listed for is checked as it is read.)
void requireWholeBackup(const QString& folder, const QString& jsonFile,
                        const std::optional<QuillnestExportMetadata>& metadata, qint64 entries) {
    const QString folderName = QFileInfo(QDir::cleanPath(folder)).fileName();
    const QString jsonName = QFileInfo(jsonFile).fileName();
    const QString sidecar = QString::fromLatin1(QuillnestExportMetadata::fileName);
    if (!metadata) {
        // A backup folder of this program ("<name> Export" holding "<name>.json") always has its
        // sidecar; a Day One export has none.
        const bool ownLayout = folderName.endsWith(QLatin1String(" Export")) &&
                               (jsonName == folderName.chopped(7) + QStringLiteral(".json") ||
                                jsonName == folderName.chopped(7) + QStringLiteral(" Journal.json"));
        if (ownLayout)
            throw notWhole(QStringLiteral("“%1” is missing or cut short, so the backup stopped before it was "
                                          "written.")
                               .arg(sidecar));
        return;
    }
    if (metadata->entryDetails && qint64(metadata->entryDetails->size()) != entries)
        throw pairedWrongly(jsonName);
}

} // namespace

std::shared_ptr<const JournalRestore::Source> JournalRestore::read(const QString& folder,
                                                                   const DayOneExportReader::ReadHook& hook) {
    requireFinishedFolder(folder);
    auto source = std::make_shared<Source>();
    source->folder = folder;
    source->metadata = QuillnestExportMetadata::readFromFolder(folder);
    source->jsonFile = findBackupJson(folder, source->metadata, hook);
    try {
        source->reader = DayOneExportReader::open(source->jsonFile, hook);
    } catch (const ImportExportError& error) {
        if (error.domain() != QLatin1String("File"))
            throw; // read, but no backup: the reader says why
        throw ImportExportError(QStringLiteral("JournalExporter"), 3,
                                QStringLiteral("Export JSON not found in this folder."));
    }
    requireWholeBackup(folder, source->jsonFile, source->metadata, source->reader->count());
    return source;
}

JournalRestore::JournalRestore(const QString& folder, ModelContext& context)
    : JournalRestore(read(folder), context) {}

JournalRestore::JournalRestore(std::shared_ptr<const Source> source, ModelContext& context)
    : m_context(context), m_source(std::move(source)) {
    const std::optional<QuillnestExportMetadata>& metadata = m_source->metadata;
    if (metadata && metadata->entryMoods)
        m_moods = *metadata->entryMoods;

    // From here on the restore copies media files: noted on disk, so the next start removes
    // them if the process ends before the restore is saved.
    // The log names the journal: a restore whose save reached the disk just before the end of the
    // process is whole, and the next start tells it from one taken back by that journal.
    auto journal = Journal::make(
        metadata ? metadata->journalName + QStringLiteral(" (Restored)") : QStringLiteral("Restored Journal"),
        metadata ? metadata->colorHex : QStringLiteral("#007AFF"),
        metadata && metadata->iconName ? *metadata->iconName : QStringLiteral("book.closed.fill"), 0);
    m_undo.setJobLog(
        JobLog::start(JobLog::Kind::restore,
                      {{QStringLiteral("folder"), m_source->folder},
                       {QStringLiteral("journal"), journal->id().toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("journalName"), journal->name()}}));
    m_journal = std::move(journal);
    m_context.insert(m_journal);
    m_started = true;
    // The program's quit takes the unsaved restore back.
    m_running = RunningJobs::add([this] {
        m_stopped = true;
        abandon();
    });
    try {
        m_tags = std::make_unique<TagResolver>(m_context, m_undo);
    } catch (...) {
        abandon();
        throw;
    }
}

JournalRestore::~JournalRestore() {
    if (!m_finished)
        abandon();
}

qint64 JournalRestore::total() const {
    return m_source->reader->count();
}

void JournalRestore::restoreNext(qint64 count) {
    Q_ASSERT(m_started && !m_finished);
    while (count > 0 && !atEnd()) {
        const std::vector<DayOneRawEntry> records = m_source->reader->entries(m_done, count);
        for (const DayOneRawEntry& record : records)
            restoreRecord(record);
        count -= qint64(records.size());
    }
}

std::shared_ptr<Journal> JournalRestore::finish() {
    Q_ASSERT(atEnd() && !m_finished);
    m_context.save();
    return saved(true);
}

void JournalRestore::beginSave() {
    Q_ASSERT(atEnd() && !m_finished && !m_context.isSavingInSteps());
    m_context.beginSteppedSave(ModelContext::LogSync::byCaller);
}

bool JournalRestore::saveStep(std::chrono::milliseconds budget) {
    Q_ASSERT(!m_finished && m_context.isSavingInSteps());
    return m_context.saveStep(budget);
}

void JournalRestore::commitSave() {
    Q_ASSERT(!m_finished && m_context.isSavingInSteps());
    m_context.commitSteppedSave();
    // Stored: nothing of it is taken back from here on.
    m_finished = true;
}

std::shared_ptr<Journal> JournalRestore::savedToDisk(bool durable) {
    Q_ASSERT(m_finished && m_saved.empty());
    return saved(durable);
}

std::shared_ptr<Journal> JournalRestore::saved(bool durable) {
    m_finished = true;
    // The entries are held here from now on, to be let go of a stretch at a time (releaseStep).
    m_saved = m_journal->entries();
    m_undo.releaseStoredEntries();
    m_journal->releaseLoadedEntries();
    // Stored: its log goes, and with it the next start's cleaning up after it.
    if (m_undo.jobLog() && durable)
        m_undo.jobLog()->finish();
    EntryChanges::announceEverything();
    return m_journal;
}

bool JournalRestore::releaseStep(std::optional<std::chrono::milliseconds> budget) {
    QElapsedTimer clock;
    clock.start();
    while (!m_saved.empty()) {
        // The last first: no element moves.
        m_saved.pop_back();
        if (budget && m_saved.size() % 64 == 0 && clock.elapsed() >= budget->count())
            break;
    }
    return m_saved.empty();
}

void JournalRestore::abandon() {
    if (!m_started || m_finished)
        return;
    m_finished = true;
    // Nothing of the restore was saved: taking its records out leaves the store and the
    // context as they were, and deletes the media files it wrote. (A save in steps under way is
    // taken back first: what it wrote is pending again, and leaves with the rest.)
    if (m_context.isSavingInSteps())
        m_context.abandonSteppedSave();
    const std::shared_ptr<JobLog> log = m_undo.jobLog();
    if (log)
        log->stop();
    m_undo.undo(m_context);
    m_context.remove(m_journal);
    if (log) {
        UnfinishedJobs::removeUnusedMedia(m_context, log->mediaNames());
        log->finish();
    }
}

const QuillnestEntryDetails* JournalRestore::detailsAt(qint64 position, const DayOneRawEntry& record) const {
    // The sidecar's details pair with the records by position: a record that is not the one
    // they were written for means the two files come from different backups.
    const std::optional<QuillnestExportMetadata>& metadata = m_source->metadata;
    if (!metadata || !metadata->entryDetails ||
        position >= static_cast<qint64>(metadata->entryDetails->size()))
        return nullptr;
    const auto& candidate = (*metadata->entryDetails)[static_cast<size_t>(position)];
    if (candidate && candidate->uuid != record.uuid.value_or(QString()))
        throw pairedWrongly(QFileInfo(m_source->jsonFile).fileName());
    return candidate ? &*candidate : nullptr;
}

JournalRestore::MediaCopies JournalRestore::mediaCopies(const DayOneRawEntry& record, qint64 ahead) const {
    MediaCopies copies;
    copies.m_backup = m_source->folder;
    copies.m_guard = m_undo.mediaGuard();
    copies.m_log = m_undo.jobLog();
    for (const PendingMedia& pending : mediaInOrder(record, detailsAt(m_done + ahead, record))) {
        const DayOneRawMedia& item = *pending.record;
        const MediaSource& source = mediaSources[pending.source];
        const QString base = item.md5 ? *item.md5 : item.identifier.value_or(QString());
        if (base.isEmpty())
            continue;
        MediaCopies::File file;
        file.source = pending.source;
        file.fileName = base + QLatin1Char('.') + item.type.value_or(source.defaultType);
        file.wanted = file.fileName;
        if (pending.details && LocalMediaManager::isSafeFileName(pending.details->filename))
            file.wanted = pending.details->filename;
        file.details = pending.details;
        copies.m_files.push_back(std::move(file));
    }
    return copies;
}

void JournalRestore::MediaCopies::copy() {
    if (m_copied)
        return;
    m_copied = true;
    const QDir backup(m_backup);
    if (m_files.empty())
        return;
    const bool withoutMedia =
        std::none_of(std::begin(mediaSources), std::end(mediaSources), [&backup](const MediaSource& source) {
            return QFileInfo(backup.filePath(source.folder)).isDir();
        });
    for (File& file : m_files) {
        // The names come from the backup's JSON: only a regular file right in its kind folder.
        const QString kindFolder = backup.filePath(mediaSources[file.source].folder);
        std::unique_ptr<QFile> source =
            withoutMedia ? nullptr : MediaCopy::openSourceFile(kindFolder, file.fileName);
        if (!source) {
            file.problem =
                withoutMedia ? madeWithoutMedia : MediaCopy::sourceProblem(kindFolder, file.fileName);
            continue;
        }
        QString failure;
        // A restore taken back meanwhile (the program's quit) stops a long copy where it is.
        const std::shared_ptr<JobLog> log = m_log;
        const MediaCopy::ChunkObserver going = [log](qint64) { return !log || !log->isStopped(); };
        const auto placed = MediaCopy::placeInMediaFolder(*source, file.wanted, going, m_guard, &failure);
        if (!placed) {
            file.problem = QStringLiteral("could not be copied (%1)").arg(failure);
            continue;
        }
        file.placedName = placed->name;
        file.created = placed->created;
    }
}

void JournalRestore::restoreRecord(const DayOneRawEntry& record) {
    MediaCopies copies = mediaCopies(record);
    copies.copy();
    restoreRecord(record, std::move(copies));
}

void JournalRestore::restoreRecord(const DayOneRawEntry& record, MediaCopies copies) {
    Q_ASSERT(m_started && !m_finished && !atEnd());
    const QuillnestEntryDetails* details = detailsAt(m_done, record);
    copies.copy();

    const QString text = record.text.value_or(QString());
    auto [title, body] = JournalExporter::splitEntryText(text);
    if (details && details->title) {
        title = *details->title;
        const QString heading = JournalExporter::entryText(title, QString());
        body = heading.isEmpty() || !text.startsWith(heading) ? text : text.mid(heading.size());
    }

    std::optional<QDateTime> modified;
    if (record.modifiedDate)
        modified = Iso8601::parseInternetDateTime(*record.modifiedDate);
    auto entry = JournalEntry::make(title, body, dateOrNow(record.creationDate), modified, nullptr);
    entry->setJournal(m_journal);
    m_context.insert(entry);
    m_undo.addEntry(entry);

    if (record.location) {
        entry->setLatitude(record.location->latitude);
        entry->setLongitude(record.location->longitude);
        entry->setLocationName(record.location->placeName);
    } else if (details) {
        entry->setLatitude(details->latitude);
        entry->setLongitude(details->longitude);
        entry->setLocationName(details->locationName);
    }
    if (record.weather)
        entry->setWeatherSummary(record.weather->conditionsDescription);
    entry->setOriginalUUID(details ? details->originalUUID : record.uuid);
    entry->setIsStarred(record.starred.value_or(false));
    entry->setIsPinned(record.isPinned.value_or(false));
    entry->setDeviceInfo(record.creationDeviceType);
    if (details && details->trashedDate)
        entry->setTrashedDate(Iso8601::parseInternetDateTime(*details->trashedDate));
    const QString moodRaw = details       ? details->moodRaw.value_or(QString())
                            : record.uuid ? m_moods.value(*record.uuid)
                                          : QString();
    if (const auto mood = MoodRaw::fromRawValue(moodRaw))
        entry->setMood(mood);
    if (record.tags) {
        std::vector<std::shared_ptr<Tag>> entryTags;
        for (const QString& name : *record.tags) {
            // A blank name is no tag (the importer and the tag manager refuse one too).
            if (!name.trimmed().isEmpty())
                entryTags.push_back(m_tags->resolve(name));
        }
        entry->setTags(entryTags);
    }
    // The media files, copied in: each that could not be is named ("photos/<name>: <why>"), and
    // the entry goes on without it.
    for (const MediaCopies::File& file : copies.m_files) {
        const MediaSource& source = mediaSources[file.source];
        if (!file.placedName) {
            m_unrestoredMedia << QStringLiteral("%1/%2: %3").arg(source.folder, file.fileName, file.problem);
            continue;
        }
        if (file.created)
            m_undo.addMediaFile(*file.placedName, entry);
        // Another file already had the name: the body follows the copy to its own name.
        body = MediaCopy::renameMediaReferences(body, file.wanted, *file.placedName);
        auto attachment = Attachment::make(*file.placedName, source.kind);
        if (file.details) {
            attachment->setTypeRaw(file.details->typeRaw);
            attachment->setCreationDate(dateOrNow(file.details->creationDate));
        }
        entry->appendAttachment(attachment);
        m_context.insert(attachment);
    }
    entry->setBodyText(body);
    ++m_done;
}

QString JournalRestore::incompleteText(qint64 restored, const QString& journalName,
                                       const QStringList& unrestored, qsizetype shown) {
    const auto plural = [](qsizetype n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    const bool withoutMedia = std::all_of(unrestored.cbegin(), unrestored.cend(), [](const QString& line) {
        return line.endsWith(QStringLiteral(": ") + madeWithoutMedia);
    });
    QString text =
        (withoutMedia && !unrestored.isEmpty()
             ? QStringLiteral("Restore incomplete: %1 restored into “%2”; the backup was made without media "
                              "files, so %3 could not be brought back:")
             : QStringLiteral("Restore incomplete: %1 restored into “%2”, but %3 could not be brought back:"))
            .arg(plural(restored, "entry was", "entries were"), journalName,
                 plural(unrestored.size(), "media file", "media files"));
    const qsizetype listed = shown < 0 ? unrestored.size() : std::min(shown, unrestored.size());
    for (qsizetype i = 0; i < listed; ++i)
        text += QStringLiteral("\n• ") + unrestored.at(i);
    if (listed < unrestored.size())
        text += QStringLiteral("\n… and %1 more.").arg(unrestored.size() - listed);
    return text;
}

std::shared_ptr<Journal> JournalExporter::restoreJournal(const QString& folder, ModelContext& context,
                                                         ProgressCallback progress,
                                                         QStringList* unrestoredMedia) {
    JournalRestore restore(folder, context);
    while (!restore.atEnd()) {
        restore.restoreNext(1);
        if (progress)
            progress(restore.done(), restore.total());
    }
    auto journal = restore.finish();
    if (unrestoredMedia)
        *unrestoredMedia = restore.unrestoredMedia();
    return journal;
}
