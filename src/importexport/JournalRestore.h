#pragma once

#include "importexport/DayOneExport.h"
#include "importexport/DayOneExportReader.h"
#include "importexport/ImportUndoLog.h"
#include "importexport/QuillnestExportMetadata.h"
#include "importexport/RunningJobs.h"
#include "store/MediaCopy.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class JobLog;
class Journal;
class JournalEntry;
class ModelContext;
class TagResolver;

// Reads a backup folder (or any folder holding a JSON file of the Day One layout) into a new
// journal of a context, a slice of entries at a time, so a caller on the main thread can let
// the event loop run between slices (and read the folder on a worker first: read()). Only a
// few entries of the backup's JSON are held at a time. Entries take their tags and media (copied into the
// media folder) as they are read; nothing is saved before finish().
//
//     JournalRestore restore(folder, context);   // throws when there is no backup to read
//     while (!restore.atEnd())
//         restore.restoreNext(25);               // throws on a media or store failure
//     auto journal = restore.finish();           // saves once, throws StoreError on failure
//
// A caller on the main thread copies the media files on a worker (mediaCopies, MediaCopies::copy,
// then restoreRecord with the copies) and saves in steps (beginSave, saveStep between turns of
// the event loop, commitSave): one transaction all the same, so the store holds all of the
// restore or none of it.
//
// A restore that is dropped before finish() succeeded (after a throw, on purpose, or by the
// program's quit: RunningJobs) takes its records back out of the context and deletes the media
// files it wrote, leaving the store and the context as they were. Until finish() its media files
// are noted on disk (JobLog), so the next start removes them when the process ends on the way.
class JournalRestore {
public:
    // What a restore reads of the folder before it touches the store: the sidecar, and the JSON
    // file walked once (its entries are decoded as they are restored). Plain values, made on any
    // thread: a large backup is read on a worker.
    struct Source {
        QString folder;
        QString jsonFile;
        std::optional<QuillnestExportMetadata> metadata;
        std::shared_ptr<const DayOneExportReader> reader;
    };
    // Throws ImportExportError ("JournalExporter", 3, "Export JSON not found in this folder.")
    // when there is no JSON file, ImportExportError when it is no backup that can be read whole,
    // and DayOneExportReader::Stopped when `hook` stops the reading.
    static std::shared_ptr<const Source> read(const QString& folder,
                                              const DayOneExportReader::ReadHook& hook = {});

    // Inserts the new journal for a source read before.
    JournalRestore(std::shared_ptr<const Source> source, ModelContext& context);
    // Reads the folder (read()) on the calling thread, then inserts the new journal. Throws what
    // read() throws: nothing is inserted then.
    JournalRestore(const QString& folder, ModelContext& context);
    ~JournalRestore();
    JournalRestore(const JournalRestore&) = delete;
    JournalRestore& operator=(const JournalRestore&) = delete;

    qint64 total() const;
    qint64 done() const { return m_done; }
    bool atEnd() const { return m_done >= total(); }
    // The program's quit took the restore back: nothing more may be read or saved.
    bool isStopped() const { return m_stopped; }
    const std::shared_ptr<Journal>& journal() const { return m_journal; }
    const std::shared_ptr<const Source>& source() const { return m_source; }

    // Reads up to `count` more entries into the context. Throws ImportExportError when an
    // entry does not decode or is not the one the sidecar was written for.
    void restoreNext(qint64 count);
    // The media files of a record, brought into the media folder: listed on the restore's thread
    // (mediaCopies), copied on any thread (copy), then handed with their record to restoreRecord.
    class MediaCopies {
    public:
        bool empty() const { return m_files.empty(); }
        // Copies each file in (once): a worker may do it while the restore's thread goes on.
        // A file that cannot be brought back is noted with why.
        void copy();

    private:
        friend class JournalRestore;
        struct File {
            int source = 0;                                 // index into the kinds of media
            QString fileName;                               // in its kind folder of the backup
            QString wanted;                                 // the name it is to have in the media folder
            const QuillnestMediaDetails* details = nullptr; // the sidecar's, of the restore's source
            std::optional<QString> placedName;              // copied in under this name
            bool created = false;                           // the copy made the file
            QString problem;                                // not copied: why
        };
        QString m_backup;
        std::vector<File> m_files;
        MediaCopy::PlacementGuard m_guard;
        std::shared_ptr<JobLog> m_log; // the guard's log, kept while a worker copies
        bool m_copied = false;
    };
    // The media files of `record`, the entry `ahead` places after the next one to be restored
    // (0: the next). Throws as restoreNext when the record is not the one the sidecar was
    // written for; nothing is copied then.
    MediaCopies mediaCopies(const DayOneRawEntry& record, qint64 ahead = 0) const;
    // Reads the next entry into the context from its record, decoded elsewhere (a worker may
    // decode the entries ahead through source()->reader), with its media files copied as
    // `copies` (mediaCopies of that record; copied here when they were not). Throws as restoreNext.
    void restoreRecord(const DayOneRawEntry& record, MediaCopies copies);
    void restoreRecord(const DayOneRawEntry& record);
    // The media files of the entries read so far that could not be brought back, each
    // "<kind folder>/<name>: <why>" (missing, not a regular file, could not be copied), in the
    // order met. The entries are restored without them.
    const QStringList& unrestoredMedia() const { return m_unrestoredMedia; }
    // What a restore that left media files out says, in the window and on the console alike:
    // how many entries came back into which journal, and every file left out (the first `shown`,
    // when not negative, and how many more).
    static QString incompleteText(qint64 restored, const QString& journalName, const QStringList& unrestored,
                                  qsizetype shown = -1);
    // Saves the context and posts "journalEntryUpdated". Call once every entry is read.
    std::shared_ptr<Journal> finish();
    // The same save in steps (ModelContext::beginSteppedSave): beginSave() once every entry is
    // read, saveStep() until it gives true, then commitSave(). Each throws StoreError; the
    // restore is then taken back whole when dropped. The commit leaves the disk sync of the
    // store's log to the caller (LogSync::byCaller, WriteAheadLog::syncCommitted), who then calls
    // savedToDisk(): only a commit known to be on the disk ends the restore's job log (one that
    // may not be stays for the next start, which keeps every file a stored record uses).
    void beginSave();
    bool saveStep(std::chrono::milliseconds budget);
    void commitSave();
    std::shared_ptr<Journal> savedToDisk(bool durable);
    // Once saved, lets go of the restored entries for about `budget` (the rest when there is none);
    // true once none is held. Letting go of tens of thousands at once would be a long stretch of
    // its own; unless called, they go with the restore.
    bool releaseStep(std::optional<std::chrono::milliseconds> budget);
    // Takes the unsaved restore back out of the context (the destructor does this too).
    void abandon();

private:
    // The sidecar's details of the record at `position`, when it has any; throws when the record
    // is not the one they were written for.
    const QuillnestEntryDetails* detailsAt(qint64 position, const DayOneRawEntry& record) const;
    std::shared_ptr<Journal> saved(bool durable);

    ModelContext& m_context;
    std::shared_ptr<const Source> m_source;
    QHash<QString, QString> m_moods;
    std::shared_ptr<Journal> m_journal;
    ImportUndoLog m_undo;
    std::unique_ptr<TagResolver> m_tags;
    QStringList m_unrestoredMedia;
    std::vector<std::shared_ptr<JournalEntry>> m_saved; // held after the save, until let go
    qint64 m_done = 0;
    bool m_started = false;
    bool m_finished = false;
    bool m_stopped = false;
    RunningJobs::Registration m_running;
};
