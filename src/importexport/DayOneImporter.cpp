#include "importexport/DayOneImporter.h"

#include "importexport/DayOneExportReader.h"
#include "importexport/ImportExportError.h"
#include "importexport/ImportUndoLog.h"
#include "importexport/Iso8601.h"
#include "importexport/JobLog.h"
#include "importexport/QuillnestExportMetadata.h"
#include "importexport/RunningJobs.h"
#include "importexport/TagResolver.h"
#include "importexport/TextLines.h"
#include "importexport/UnfinishedJobs.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/EventLoopYield.h"
#include "store/Attachment.h"
#include "store/BulkJobQueue.h"
#include "store/EntryChanges.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

// What the worker hands back: the export's reader, its entries known to decode, and the
// folder indexes, or why the file could not be read.
struct PreparedExport {
    std::shared_ptr<const DayOneExportReader> reader;
    std::optional<ImportExportError> error;
    DayOneImporter::FolderIndex photos;
    DayOneImporter::FolderIndex videos;
    DayOneImporter::FolderIndex pdfs;
    DayOneImporter::FolderIndex audios;
    QString audiosFolder;
};

ImportExportError importStopped() {
    return ImportExportError(QStringLiteral("DayOneImporter"), 4,
                             QStringLiteral("The import was stopped because Quillnest quit."));
}

// The whole file is read here once, so a document that does not decode changes nothing; the
// import then decodes its entries again a few at a time. `stop` ends the reading early.
std::shared_ptr<PreparedExport> prepareExport(const QString& jsonFile, const QString& photos,
                                              const QString& videos, const QString& pdfs,
                                              std::shared_ptr<const std::atomic_bool> stop) {
    auto prepared = std::make_shared<PreparedExport>();
    const DayOneExportReader::ReadHook stopping = [stop](qint64, qint64) {
        if (*stop)
            throw DayOneExportReader::Stopped();
    };
    try {
        prepared->reader = DayOneExportReader::open(jsonFile, stopping);
        prepared->reader->validate(stopping);
    } catch (const ImportExportError& error) {
        prepared->error = error;
        return prepared;
    } catch (const DayOneExportReader::Stopped&) {
        prepared->error = importStopped();
        return prepared;
    }
    prepared->photos = DayOneImporter::indexMediaFolder(photos);
    prepared->videos = DayOneImporter::indexMediaFolder(videos);
    prepared->pdfs = DayOneImporter::indexMediaFolder(pdfs);
    // Day One keeps recordings in "audios" beside the other media folders.
    prepared->audiosFolder = QFileInfo(jsonFile).absoluteDir().filePath(QStringLiteral("audios"));
    prepared->audios = DayOneImporter::indexMediaFolder(prepared->audiosFolder);
    return prepared;
}

// The entries of the journal that carry each Day One identifier (trashed ones too), as rows in
// the order they were stored: an export that repeats an identifier pairs its records with them
// in turn.
QHash<QString, QList<qint64>> importedIdentifiers(const Journal& journal, ModelContext& context) {
    QHash<QString, QList<qint64>> identifiers;
    if (!journal.isStored())
        return identifiers;
    try {
        const auto rows = context.query(
            QStringLiteral(
                "SELECT originalUUID, pk FROM JournalEntry WHERE journal = ? AND originalUUID IS NOT "
                "NULL ORDER BY pk"),
            {journal.persistentModelID().rowid});
        for (const QVariantList& row : rows)
            identifiers[row.value(0).toString()].append(row.value(1).toLongLong());
    } catch (const StoreError&) {
        // Without the list every record is imported, as before such imports were recognised.
    }
    return identifiers;
}

// After a save: the entries it stored are held by the store alone (neither the undo log nor the
// journal's list keeps them in memory), so an import's memory does not grow with every entry.
void releaseStored(ImportUndoLog& undo, Journal& journal) {
    undo.releaseStoredEntries();
    journal.releaseLoadedEntries();
}

// One import at a time: two would share the media folder's names and each other's checkpoints.
bool importRunning = false;

ImportExportError journalGone() {
    return ImportExportError(QStringLiteral("DayOneImporter"), 2,
                             QStringLiteral("The journal was removed while the import was running."));
}

struct ExportFolders {
    QString photos;
    QString videos;
    QString pdfs;
};

// Day One's links to a media item, as its text writes them, by md5 or identifier.
QStringList dayOneLinks(const DayOneRawMedia& media) {
    QStringList links;
    for (const auto& key : {media.md5, media.identifier}) {
        if (key && !key->isEmpty())
            links << DayOneImporter::dayOneLinksTo(*key);
    }
    return links;
}

bool holdsAny(const QString& text, const QStringList& needles) {
    for (const QString& needle : needles) {
        if (text.contains(needle))
            return true;
    }
    return false;
}

// Whether an entry an earlier import made still lacks this media item: its text still links to
// it Day One's way, or, for an item the export's text never linked, the entry has no media file
// named after it (an import names the copy after the export's file, which Day One names after
// the item's md5 or identifier). An item whose link the user has since taken out stays out.
bool lacksMedia(JournalEntry& entry, const QString& body, const QString& exportText,
                const DayOneRawMedia& media) {
    const QStringList links = dayOneLinks(media);
    if (holdsAny(body, links))
        return true;
    if (holdsAny(exportText, links))
        return false;
    for (const auto& attachment : entry.attachments()) {
        const QString name = attachment->filename().toLower();
        for (const auto& key : {media.md5, media.identifier}) {
            if (key && !key->isEmpty() && name.startsWith(key->toLower()))
                return false;
        }
    }
    return true;
}

// The name of a recording's file: the one the export holds for it, else the one Day One gives
// it (md5, else identifier, and the extension its format is kept under).
QString audioFileName(const DayOneRawMedia& audio, const PreparedExport& prepared) {
    for (const auto& key : {audio.md5, audio.identifier}) {
        if (!key || key->isEmpty())
            continue;
        const QString listed = prepared.audios.value(key->toLower());
        if (!listed.isEmpty())
            return listed;
    }
    const QString key = audio.md5.value_or(audio.identifier.value_or(QString()));
    const QString base = key.isEmpty() ? QStringLiteral("(no name)") : key;
    QString format = audio.type.value_or(QString()).toLower();
    // Day One records AAC and keeps it in an MPEG-4 file.
    if (format == QLatin1String("aac"))
        format = QStringLiteral("m4a");
    return format.isEmpty() ? base : base + QLatin1Char('.') + format;
}

// Day One's audio recordings: not kept, and named as not brought over. Their links in the text
// become plain links that say so (an image link to them would show nothing, and a link repair
// would take it for a photo's).
void passOverAudio(const DayOneRawEntry& record, const PreparedExport& prepared, QString& body,
                   QStringList& unimported, DayOneImporter::LinkRewrites* rewrites = nullptr) {
    if (!record.audios)
        return;
    for (const DayOneRawMedia& audio : *record.audios) {
        unimported << QStringLiteral("%1: an audio recording (Quillnest keeps no audio)")
                          .arg(audioFileName(audio, prepared));
        for (const auto& id : {audio.identifier, audio.md5}) {
            if (!id || id->isEmpty())
                continue;
            const QString target = QStringLiteral("dayone-moment:/audio/%1").arg(*id);
            const QString said = QStringLiteral("[Audio recording, not imported](%1)").arg(target);
            const DayOneImporter::LinkRewrites made{
                {QStringLiteral("![](%1)").arg(target), said},
                {QStringLiteral("![](dayone-moment://audio/%1)").arg(*id), said}};
            body = DayOneImporter::rewritten(body, made);
            if (rewrites)
                rewrites->insert(rewrites->end(), made.begin(), made.end());
        }
    }
}

// The record's media of every kind (photos, videos, PDFs) that `wanted` takes, copied in for
// `entry`, whose `body` gets the links.
QCoro::Task<> importAllMedia(const DayOneRawEntry& record, const PreparedExport& prepared,
                             const ExportFolders& folders, std::shared_ptr<JournalEntry> entry, QString& body,
                             std::vector<std::shared_ptr<Attachment>>& attachments, ModelContext& context,
                             ImportUndoLog& undo, QStringList& unimported,
                             std::function<void()> requireRunning,
                             std::function<bool(const DayOneRawMedia&)> wanted,
                             DayOneImporter::LinkRewrites* rewrites = nullptr) {
    static constexpr AttachmentType kinds[] = {AttachmentType::photo, AttachmentType::video,
                                               AttachmentType::pdf};
    for (const AttachmentType kind : kinds) {
        const std::optional<std::vector<DayOneRawMedia>>& list = kind == AttachmentType::photo ? record.photos
                                                                 : kind == AttachmentType::video
                                                                     ? record.videos
                                                                     : record.pdfs;
        if (!list || !entry->isLiveIn(context))
            continue;
        std::vector<DayOneRawMedia> taken;
        for (const DayOneRawMedia& media : *list) {
            if (!wanted || wanted(media))
                taken.push_back(media);
        }
        if (taken.empty() && !list->empty())
            continue;
        const DayOneImporter::FolderIndex& index = kind == AttachmentType::photo   ? prepared.photos
                                                   : kind == AttachmentType::video ? prepared.videos
                                                                                   : prepared.pdfs;
        const QString& folder = kind == AttachmentType::photo   ? folders.photos
                                : kind == AttachmentType::video ? folders.videos
                                                                : folders.pdfs;
        QCoro::Task<> importing =
            DayOneImporter::importMedia(std::move(taken), index, folder, kind, entry, body, attachments,
                                        context, &undo, &unimported, rewrites);
        co_await importing;
        requireRunning();
    }
}

// A record whose entry an earlier import made: the media that entry still lacks and the export
// now holds are brought in. Returns how many were.
QCoro::Task<qint64> fillInMedia(const DayOneRawEntry& record, std::shared_ptr<JournalEntry> entry,
                                const PreparedExport& prepared, const ExportFolders& folders,
                                ModelContext& context, ImportUndoLog& undo, QStringList& unimported,
                                std::function<void()> requireRunning) {
    // An entry in the trash is read-only: the media it lacks are not filled in.
    if (!entry || !entry->isLiveIn(context) || !EntryChanges::admit(*entry, EntryChanges::Kind::importFillIn))
        co_return 0;
    QString body = entry->bodyText();
    const QString before = body;
    const QString exportText = DayOneImporter::removeMarkdownEscapes(record.text.value_or(QString()));
    JournalEntry& existing = *entry;
    std::vector<std::shared_ptr<Attachment>> added;
    DayOneImporter::LinkRewrites rewrites;
    QCoro::Task<> importing = importAllMedia(
        record, prepared, folders, entry, body, added, context, undo, unimported, requireRunning,
        [&existing, &before, &exportText](const DayOneRawMedia& media) {
            return lacksMedia(existing, before, exportText, media);
        },
        &rewrites);
    co_await importing;
    if (record.audios) {
        // Still not kept, and a link left from before says so too; but the recording was named
        // when its entry was first imported, and can never be brought over: an import of the same
        // export again is not incomplete for it.
        QStringList namedAtTheFirstImport;
        passOverAudio(record, prepared, body, namedAtTheFirstImport, &rewrites);
    }
    if (entry->isLiveIn(context)) {
        // Text typed into the entry while its files were copied is written first and kept: the
        // links are rewritten in the text as it is now, never in the text as it was.
        context.bulkJobs().saveUsersTyping();
        const QString current = entry->bodyText();
        const QString filled = current == before ? body : DayOneImporter::rewritten(current, rewrites);
        if (!added.empty())
            undo.addFilledIn(entry, added, current, filled);
        if (filled != current)
            entry->setBodyText(filled);
    }
    co_return qint64(added.size());
}

// One record of the export as a new entry of the journal, with its tags and media. Returns the entry.
QCoro::Task<std::shared_ptr<JournalEntry>>
importRecord(const DayOneRawEntry& record, const PreparedExport& prepared, const ExportFolders& folders,
             std::shared_ptr<Journal> journal, ModelContext& context, TagResolver& tags, ImportUndoLog& undo,
             QStringList& unimported, std::function<void()> requireRunning) {
    QDateTime creationDate;
    if (record.creationDate) {
        if (const auto parsed = Iso8601::parseInternetDateTime(*record.creationDate))
            creationDate = *parsed;
    }
    if (!creationDate.isValid())
        creationDate = Clock::now();

    const QString text = DayOneImporter::removeMarkdownEscapes(record.text.value_or(QString()));
    // Plain locals rather than structured bindings: these live across co_await.
    QString title;
    QString body;
    std::tie(title, body) = DayOneImporter::splitTitleAndBody(text);

    auto entry = JournalEntry::make(title, body, creationDate, std::nullopt, nullptr);
    entry->setJournal(journal);
    context.insert(entry);
    undo.addEntry(entry);
    entry->setOriginalUUID(record.uuid);
    entry->setIsStarred(record.starred.value_or(false));
    entry->setIsPinned(record.isPinned.value_or(false));
    entry->setDeviceInfo(record.creationDeviceType);

    if (record.location) {
        entry->setLatitude(record.location->latitude);
        entry->setLongitude(record.location->longitude);
        entry->setLocationName(record.location->placeName ? record.location->placeName
                                                          : record.location->localityName);
    }
    if (record.weather) {
        if (auto summary = DayOneImporter::weatherSummary(*record.weather))
            entry->setWeatherSummary(summary);
    }
    if (record.tags && !record.tags->isEmpty()) {
        std::vector<std::shared_ptr<Tag>> entryTags;
        for (const QString& name : *record.tags) {
            const QString trimmed = name.trimmed();
            if (!trimmed.isEmpty())
                entryTags.push_back(tags.resolve(trimmed));
        }
        entry->setTags(entryTags);
    }

    std::vector<std::shared_ptr<Attachment>> attachments;
    QCoro::Task<> importing = importAllMedia(record, prepared, folders, entry, body, attachments, context,
                                             undo, unimported, requireRunning, {});
    co_await importing;
    passOverAudio(record, prepared, body, unimported);
    // Someone may have deleted the new entry while its media were copied; then there is nothing
    // left to fill in.
    if (entry->isLiveIn(context))
        entry->setBodyText(body);
    co_return entry;
}

} // namespace

QStringList DayOneImporter::jsonFileNames(const QString& folder) {
    const QDir dir(folder);
    QStringList names;
    // Files only (links to them too): a pipe or a device named "*.json" is nothing to read.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (QFileInfo(name).suffix().toLower() == QLatin1String("json") &&
            name != QLatin1String(QuillnestExportMetadata::fileName))
            names << name;
    }
    return names;
}

bool DayOneImporter::holdsExport(const QString& jsonFile, const DayOneExportReader::ReadHook& hook) {
    return DayOneExportReader::holdsExport(jsonFile, hook);
}

QStringList DayOneImporter::findExportJsons(const QString& folder, const DayOneExportReader::ReadHook& hook) {
    const QDir dir(folder);
    const QStringList names = jsonFileNames(folder);
    const QString dayOneName = QStringLiteral("Journal.json");
    if (names.contains(dayOneName))
        return {dir.filePath(dayOneName)};
    QStringList found;
    for (const QString& name : names) {
        if (holdsExport(dir.filePath(name), hook))
            found << dir.filePath(name);
    }
    return found;
}

std::vector<DayOneImporter::ExportCandidate>
DayOneImporter::findExportCandidates(const QString& folder, const DayOneExportReader::ReadHook& hook) {
    std::vector<ExportCandidate> candidates;
    const QStringList found = findExportJsons(folder, hook);
    for (const QString& jsonFile : found) {
        ExportCandidate candidate{jsonFile, QString()};
        if (found.size() > 1) {
            try {
                DayOneExportReader::open(jsonFile, hook)->validate(hook);
            } catch (const ImportExportError& error) {
                candidate.problem = error.description();
            }
        }
        candidates.push_back(candidate);
    }
    return candidates;
}

DayOneImporter::ExportLocation DayOneImporter::exportLocationOf(const QString& jsonFile) {
    ExportLocation location;
    const QFileInfo info(jsonFile);
    location.jsonFile = info.absoluteFilePath();
    location.baseFolder = info.absolutePath();
    const QDir base(location.baseFolder);
    location.photosFolder = base.filePath(QStringLiteral("photos"));
    location.videosFolder = base.filePath(QStringLiteral("videos"));
    location.pdfsFolder = base.filePath(QStringLiteral("pdfs"));
    return location;
}

DayOneImporter::ExportLocation DayOneImporter::resolveExportLocation(const QString& picked) {
    const QFileInfo info(picked);
    if (!info.isDir())
        return exportLocationOf(picked);
    const QStringList found = findExportJsons(info.absoluteFilePath());
    return exportLocationOf(found.isEmpty()
                                ? QDir(info.absoluteFilePath()).filePath(QStringLiteral("Journal.json"))
                                : found.first());
}

QString DayOneImporter::removeMarkdownEscapes(QString text) {
    static const char escaped[] = "!.?#*_-[]()\"'`";
    for (const char* c = escaped; *c; ++c) {
        const QChar character = QLatin1Char(*c);
        text.replace(QString(QLatin1Char('\\')) + character, QString(character));
    }
    return text;
}

std::pair<QString, QString> DayOneImporter::splitTitleAndBody(const QString& text) {
    QStringList lines = TextLines::split(text);
    QString title = lines.takeFirst().trimmed();
    if (title.startsWith(QLatin1Char('#'))) {
        title.remove(QLatin1Char('#'));
        title = title.trimmed();
    }
    const QString body = lines.join(QLatin1Char('\n')).trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Untitled Entry");
    return {title, body};
}

std::optional<QString> DayOneImporter::weatherSummary(const DayOneRawWeather& weather) {
    if (weather.conditionsDescription)
        return *weather.conditionsDescription;
    if (!weather.temperatureCelsius)
        return std::nullopt;
    const double rounded = std::round(*weather.temperatureCelsius);
    // Beyond what a 64-bit integer holds there is no sensible temperature to show.
    if (!std::isfinite(rounded) || rounded >= 9.2233720368547758e18 || rounded < -9.2233720368547758e18)
        return std::nullopt;
    return QString::number(static_cast<qint64>(rounded)) + QStringLiteral("°C");
}

QCoro::Task<DayOneImporter::ImportOutcome>
DayOneImporter::importJournal(QString jsonFile, QString photosFolder, QString videosFolder,
                              QString pdfsFolder, std::shared_ptr<Journal> journal, ModelContext& context,
                              ProgressCallback progress, bool journalMadeForImport) {
    if (!journal || !journal->isLiveIn(context))
        throw ImportExportError(QStringLiteral("DayOneImporter"), 1,
                                QStringLiteral("The journal to import into is not in the store."));
    if (importRunning)
        throw ImportExportError(QStringLiteral("DayOneImporter"), 5,
                                QStringLiteral("Another import is still running. Wait until it has finished, "
                                               "then import again."));
    importRunning = true;
    const auto oneAtATime = qScopeGuard([] { importRunning = false; });

    // An import that could not be taken out if cut short does not start: its log is made first,
    // before the export is read.
    const std::shared_ptr<JobLog> log = JobLog::open(JobLog::Kind::import);

    // Reading and decoding a large export and listing its media take long enough to be felt,
    // so they happen on a worker; nothing of the store is touched there.
    // Whatever is awaited is held in a named local first: GCC 12 mishandles temporaries in co_await
    // expressions (they can be destroyed twice).
    // The program's quit ends the reading at once: a large file is not read to its end first.
    const auto stopReading = std::make_shared<std::atomic_bool>(false);
    std::optional<RunningJobs::Registration> reading(
        RunningJobs::add([stopReading] { *stopReading = true; }));
    QFuture<std::shared_ptr<PreparedExport>> preparing =
        BackgroundWork::start(prepareExport, jsonFile, photosFolder, videosFolder, pdfsFolder,
                              std::shared_ptr<const std::atomic_bool>(stopReading));
    std::shared_ptr<PreparedExport> prepared = co_await preparing;
    preparing = {};
    reading.reset();
    if (*stopReading)
        throw importStopped();
    if (prepared->error)
        throw *prepared->error;
    if (!journal->isLiveIn(context))
        throw journalGone();

    const std::shared_ptr<const DayOneExportReader> reader = prepared->reader;
    const qint64 total = reader->count();
    // Entries an earlier import of the same export brought into this journal: not again. A
    // record takes the next of the entries carrying its identifier that no earlier record of
    // this export took.
    const QHash<QString, QList<qint64>> alreadyImported = importedIdentifiers(*journal, context);
    QHash<QString, qsizetype> identifiersSeen;
    const ExportFolders folders{photosFolder, videosFolder, pdfsFolder};

    // From here to the last save the import is noted on disk as unfinished.
    log->begin({{QStringLiteral("journal"), journal->id().toString(QUuid::WithoutBraces).toUpper()},
                {QStringLiteral("journalName"), journal->name()},
                {QStringLiteral("journalMadeForImport"), journalMadeForImport},
                {QStringLiteral("export"), jsonFile}});
    ImportUndoLog undo;
    undo.setJobLog(log);
    // The entries and tags it names reach the disk before any save can store them, whoever saves.
    log->syncBeforeSaves(context);
    // The program's quit stops the import between two steps and takes out what it added.
    const auto stopped = std::make_shared<bool>(false);
    RunningJobs::Registration running =
        RunningJobs::add([&undo, &context, log, stopped, journal, journalMadeForImport] {
            *stopped = true;
            log->stop(); // no media file appears from here on
            if (undo.undo(context))
                return; // stored entries stay: the next start asks about them
            UnfinishedJobs::removeUnusedMedia(context, log->mediaNames());
            // A journal made for the import goes with its entries. When that cannot be stored the log
            // stays, and the next start removes the journal (nothing of the import is in it).
            if (journalMadeForImport && journal->isLiveIn(context) && journal->entries().empty()) {
                const auto mark = context.markPendingChanges();
                context.remove(journal);
                try {
                    context.save();
                } catch (const StoreError&) {
                    context.rollback(mark);
                    return;
                }
            }
            log->finish();
        });
    const auto requireRunning = [&] {
        if (*stopped)
            throw importStopped();
        if (!journal->isLiveIn(context))
            throw journalGone();
        // Without its log the next start could not take out what a cut-short import stored.
        if (const QString failure = log->failure(); !failure.isEmpty())
            throw ImportExportError(
                QStringLiteral("DayOneImporter"), 6,
                QStringLiteral("Quillnest could not keep its record of the import's progress: %1.")
                    .arg(failure));
    };

    ImportOutcome outcome;
    // The entries the import made or filled in since its last save. Each save that stores them
    // announces them by themselves, so that every view takes the stretch in the one turn (the
    // list places their rows, the counts and the calendar follow them) rather than reading
    // everything again, the journal shown empty meanwhile; and they are announced while still in
    // memory, before the checkpoint lets go of them.
    std::vector<std::shared_ptr<JournalEntry>> changed;
    bool announcedAny = false;
    const auto announceStored = [&] {
        announcedAny |= std::any_of(changed.begin(), changed.end(), [](const auto& entry) { return entry; });
        EntryChanges::announce(std::exchange(changed, {}));
    };
    // The entry each of outcome.unimportedMedia belongs to.
    std::vector<std::shared_ptr<JournalEntry>> lackedBy;
    std::exception_ptr failure;
    try {
        TagResolver tags(context, undo);
        // The records a stretch at a time, the next stretch decoded on a worker while this one
        // is imported: only a few are ever held.
        std::vector<DayOneRawEntry> records;
        qint64 recordsStart = 0;
        QFuture<DayOneExportReader::Stretch> ahead;
        if (total > 0)
            ahead = BackgroundWork::start(&DayOneExportReader::stretchFrom, reader, qint64(0));
        for (qint64 i = 0; i < total; ++i) {
            if (i - recordsStart >= qint64(records.size())) {
                DayOneExportReader::Stretch decoded = co_await ahead;
                ahead = {};
                if (decoded.error)
                    throw *decoded.error; // the file changed since it was read
                records = std::move(decoded.records);
                recordsStart = i;
                if (i + qint64(records.size()) < total)
                    ahead = BackgroundWork::start(&DayOneExportReader::stretchFrom, reader,
                                                  i + qint64(records.size()));
                requireRunning();
            }
            const DayOneRawEntry& record = records[size_t(i - recordsStart)];
            const QList<qint64> earlier = record.uuid ? alreadyImported.value(*record.uuid) : QList<qint64>();
            const qsizetype occurrence = record.uuid ? identifiersSeen[*record.uuid]++ : 0;
            if (occurrence < earlier.size()) {
                ++outcome.skipped;
                // An earlier import that left media out is completed from an export that has them now.
                if (record.photos || record.videos || record.pdfs || record.audios) {
                    auto existing = context.model<JournalEntry>(
                        PersistentIdentifier{EntityKind::JournalEntry, earlier.at(occurrence)});
                    QCoro::Task<qint64> filling = fillInMedia(record, existing, *prepared, folders, context,
                                                              undo, outcome.unimportedMedia, requireRunning);
                    const qint64 filled = co_await filling;
                    outcome.mediaAdded += filled;
                    if (filled > 0 && existing)
                        changed.push_back(existing);
                    lackedBy.resize(size_t(outcome.unimportedMedia.size()), existing);
                }
            } else {
                QCoro::Task<std::shared_ptr<JournalEntry>> adding =
                    importRecord(record, *prepared, folders, journal, context, tags, undo,
                                 outcome.unimportedMedia, requireRunning);
                const std::shared_ptr<JournalEntry> added = co_await adding;
                lackedBy.resize(size_t(outcome.unimportedMedia.size()), added);
                changed.push_back(added);
                ++outcome.imported;
            }

            if (i % 10 == 0 || i == total - 1) {
                if (progress)
                    progress(i + 1, total);
                co_await yieldToEventLoop();
                requireRunning();
            }
            if (i % 250 == 0) {
                try {
                    context.save();
                    announceStored();
                    releaseStored(undo, *journal);
                } catch (const StoreError&) {
                    // The records stay pending; the final save tries again and reports.
                }
            }
        }
        context.save();
        announceStored();
        releaseStored(undo, *journal);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log->stop();
        const auto kept = undo.undo(context);
        UnfinishedJobs::removeUnusedMedia(context, log->mediaNames());
        if (!kept) {
            // Whatever the import added is out: nothing is left to ask about at the next start.
            log->finish();
            // The stretches already announced went again: the views read afresh.
            if (announcedAny)
                EntryChanges::announceEverything();
            std::rethrow_exception(failure);
        }
        // The entries a checkpoint stored could not be taken out: they stay, whole, with their
        // media files. Its log stays too, so the next start asks whether they go (the disk may
        // have room again by then). The views show them already: each checkpoint announced its
        // own.
        QString first;
        try {
            std::rethrow_exception(failure);
        } catch (const StoreError& error) {
            first = QStringLiteral("The imported entries could not be stored: %1").arg(error.reasonForUser());
        } catch (const std::exception& error) {
            first = QString::fromUtf8(error.what());
        }
        ImportExportError stayed(
            QStringLiteral("DayOneImporter"), 3,
            QStringLiteral("%1 The entries imported so far could not be removed again: %2 They stay in the "
                           "journal with their media files; Quillnest will ask at its next start whether "
                           "to remove them.")
                .arg(first, *kept));
        // The entries that stay point at these.
        QStringList lacking;
        for (qsizetype m = 0; m < outcome.unimportedMedia.size() && size_t(m) < lackedBy.size(); ++m) {
            const auto& entry = lackedBy[size_t(m)];
            if (entry && entry->isLiveIn(context))
                lacking << outcome.unimportedMedia.at(m);
        }
        stayed.setUnimportedMedia(lacking);
        throw stayed;
    }
    log->finish();
    co_return outcome;
}
