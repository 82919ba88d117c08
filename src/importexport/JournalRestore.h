#pragma once

#include "importexport/DayOneExport.h"
#include "importexport/ImportUndoLog.h"
#include "importexport/QuillnestExportMetadata.h"
#include "importexport/RunningJobs.h"

#include <QDir>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class Journal;
class ModelContext;
class TagResolver;

// Reads a backup folder (or any folder holding a JSON file of the Day One layout) into a new
// journal of a context, a slice of entries at a time, so a caller on the main thread can let
// the event loop run between slices. Entries take their tags and media (copied into the media
// folder) as they are read; nothing is saved before finish().
//
//     JournalRestore restore(folder, context);   // throws when there is no backup to read
//     while (!restore.atEnd())
//         restore.restoreNext(25);               // throws on a media or store failure
//     auto journal = restore.finish();           // saves once, throws StoreError on failure
//
// A restore that is dropped before finish() succeeded (after a throw, on purpose, or by the
// program's quit: RunningJobs) takes its records back out of the context and deletes the media
// files it wrote, leaving the store and the context as they were. Until finish() its media files
// are noted on disk (JobLog), so the next start removes them when the process ends on the way.
class JournalRestore {
public:
    // Reads and decodes the folder's JSON file and sidecar, then inserts the new journal.
    // Throws ImportExportError ("JournalExporter", 3, "Export JSON not found in this folder.")
    // when there is no JSON file, ImportExportError when it does not decode: nothing is
    // inserted then.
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

    // Reads up to `count` more entries into the context.
    void restoreNext(qint64 count);
    // Saves the context and posts "journalEntryUpdated". Call once every entry is read.
    std::shared_ptr<Journal> finish();
    // Takes the unsaved restore back out of the context (the destructor does this too).
    void abandon();

private:
    void restoreEntry();

    ModelContext& m_context;
    QDir m_backup;
    std::optional<QuillnestExportMetadata> m_metadata;
    DayOneExport m_document;
    QHash<QString, QString> m_moods;
    std::shared_ptr<Journal> m_journal;
    ImportUndoLog m_undo;
    std::unique_ptr<TagResolver> m_tags;
    qint64 m_done = 0;
    bool m_started = false;
    bool m_finished = false;
    bool m_stopped = false;
    RunningJobs::Registration m_running;
};
