#pragma once

#include "platform/Cancellation.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

class Journal;
class ModelContext;

// Journal backups: one journal written as a folder in the Day One layout, and such a folder
// (or a Day One export folder) read back as a new journal. Holds no state; main thread only.
//
// A backup of journal S (its safe name) inside the chosen destination:
//   "S Export/S.json"                   every entry, trashed ones included (DayOneExport)
//   "S Export/quillnest_metadata.json"  name, colour, moods and the rest (QuillnestExportMetadata)
//   "S Export/photos|videos|pdfs/"      with media: "<attachment id without dashes>.jpeg|mp4|pdf"
class JournalExporter {
public:
    using ProgressCallback = std::function<void(qint64 done, qint64 total)>;

    struct BackupNames {
        QString safeName;     // the journal's name usable as part of a file name
        QString folderName;   // safeName + " Export"
        QString jsonFileName; // safeName + ".json"
    };
    // "/", "\\", ":" and control characters become "-"; the name is shortened so the folder name
    // fits the file system. A JSON name that would be the sidecar's gets " Journal" added.
    static BackupNames backupNames(const QString& journalName);

    // What a backup wrote.
    struct BackupOutcome {
        QString folder; // the backup folder
        // Media files and the sidecar that the backup lacks, each "<name>: <reason>" in the order
        // met. A backup with any is incomplete: it restores, but without them.
        QStringList unwrittenFiles;
        // An earlier backup in the folder held what this one does not replace (files of the
        // user's, media this backup lacks, or it was a link to a folder elsewhere): kept, as it
        // was, in this folder beside the backup ("S Export (earlier files)", the one folder that
        // every later backup's leftovers join). Empty when nothing was left of it.
        QString keptEarlierFiles;
        // The earlier backup's place was a link to this folder (empty when it was a folder or
        // there was none): the link is what was kept, and the folder it leads to is untouched.
        QString earlierLinkTarget;

        bool isComplete() const { return unwrittenFiles.isEmpty(); }
    };

    // The state one backup run shares across its journals.
    struct BackupRun {
        qint64 processedCount = 0; // entries written so far in the run
        qint64 totalCount = 0;     // entries the run will write, as the caller counted them
        QSet<QString> folderPaths; // backup folders the run has written, so none is written twice
        // Cancelled: the backup under way stops at its next entry and is taken back whole
        // (ImportExportError "JournalExporter", 6); the backups done before it stay.
        CancellationToken cancellation;
    };

    // Writes the backup of `journal` into `destination` (created when missing) and returns the
    // backup folder's path with the files it could not write. Reports (entry number, entries)
    // after every entry and yields to the event loop after every entry. Changes nothing in the
    // store.
    //
    // The backup folder appears whole or not at all (BackupFolderSwap): written into a hidden
    // folder beside it and put in place at the end, replacing an earlier backup of the journal
    // there; what the new one does not replace of it is kept beside it (keptEarlierFiles), and
    // nothing is ever moved or removed through a link. A backup cut short leaves the destination as it was;
    // the program's quit stops it so (RunningJobs), and the next start puts right one the process did not
    // live to finish.
    //
    // Throws ImportExportError when a folder cannot be created, the JSON file or the sidecar
    // cannot be written, the backup cannot be put in place or it was stopped: the destination is
    // then as it was. A media file that cannot be read or written does not stop the backup: it is
    // listed in the outcome's unwrittenFiles. A backup folder that another journal's backup
    // already uses (in this run, or named so in its sidecar) is not written into: the backup
    // takes "S 2 Export" instead.
    static QCoro::Task<BackupOutcome> exportJournal(std::shared_ptr<Journal> journal, QString destination,
                                                    bool includeMedia, ProgressCallback progress);
    // The same for one journal of a run: reports (run.processedCount, max(run.totalCount, 1)).
    static QCoro::Task<BackupOutcome> exportJournalWithProgress(std::shared_ptr<Journal> journal,
                                                                QString destination, bool includeMedia,
                                                                BackupRun& run, ProgressCallback progress);

    // Reads a backup folder (or any folder holding a JSON file of the Day One layout) into a new
    // journal: entries with their tags and media (copied into the media folder), saved once,
    // then "journalEntryUpdated" is posted. Runs synchronously; `progress` is called after each
    // entry. Returns the new journal. A media file that cannot be brought back does not stop the
    // restore: its entry comes back without it, and it is named in `unrestoredMedia` when given
    // (JournalRestore::unrestoredMedia).
    //
    // Throws ImportExportError ("JournalExporter", 3, "Export JSON not found in this folder.")
    // when there is no JSON file to read, ImportExportError ("JournalExporter", 4) when the folder
    // holds a backup that is not whole (cut short while it was written), ImportExportError when
    // it does not decode, StoreError when the save fails. A failed restore leaves the store and
    // the context as they were and removes the media files it wrote.
    static std::shared_ptr<Journal> restoreJournal(const QString& folder, ModelContext& context,
                                                   ProgressCallback progress = {},
                                                   QStringList* unrestoredMedia = nullptr);

    // An entry's "text" in a backup: the body alone when the title is empty or "Untitled
    // Entry", else "# " + title + "\n\n" + body.
    static QString entryText(const QString& title, const QString& body);
    // The restore's reading of a "text": "# " + title + "\n\n" + body gives them back (only the
    // leading "# " goes); any other text is the body of an "Untitled Entry".
    static std::pair<QString, QString> splitEntryText(const QString& text);

private:
    static QCoro::Task<BackupOutcome> writeBackup(std::shared_ptr<Journal> journal, QString destination,
                                                  bool includeMedia, BackupRun* run,
                                                  ProgressCallback progress);
};
