#pragma once

#include "importexport/ImportUndoLog.h"
#include "importexport/JobLog.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class ModelContext;

// What long jobs cut short by the end of the process (killed, the machine switched off) left
// behind, found at the next start through their logs (JobLog), and put right: each job ends up
// as before it began or as after it, never half.
namespace UnfinishedJobs {

// An import cut short after some of its entries reached the store: the user decides whether
// they go or stay.
struct UnfinishedImport {
    QString logPath;
    QUuid journalID;
    QString journalName;
    bool journalMadeForImport = false;
    qint64 storedEntries = 0; // entries of the import in the store
    QStringList entryIDs;     // every entry the import made, stored or not
    QStringList tagNames;     // tags it made
    QStringList mediaNames;   // media files it placed
    // Media it brought into entries that were there before it (a re-import), as its log names them.
    QList<ImportUndoLog::FillIn> filledIn;
    qint64 storedFillIns = 0; // of those, the ones whose media records are in the store
    // Part of its log could not be read (the journal made for it still names it whole): files
    // and tags named only there are not known by name.
    bool partlyUnreadable = false;
};

// Runs at start-up on the main thread, before the window: the media files of a restore cut
// short go (its records were never saved; the files of a restore that did save stay with them);
// a backup cut short leaves its destination as before it began, or, when its whole new folder was
// being put in place, as after it; an import none of whose entries reached the store leaves no
// trace. Returns the imports whose entries are in the store: the user decides (removeImport,
// keepImport); until then each is asked about again at every start. A log that cannot be read is
// kept aside and named in `damaged` (JobLog::unfinished): what it describes is left as it is. One
// damaged only after its first line that names a journal made for its import is that import all
// the same (the journal is the import): it is offered like a whole one, with what its readable
// lines name.
QList<UnfinishedImport> recover(ModelContext& context, QList<JobLog::DamagedLog>* damaged = nullptr);

// What the window says of a damaged log: what kind of job it was, what it may have left, and
// where the log is kept.
QString damagedLogNotice(const QList<JobLog::DamagedLog>& damaged);

// Takes the import out: the journal made for it, or else the entries it added to the journal
// and the media it brought into entries that were there (their records, and their bodies as they
// were when the body is still the one it wrote), the tags it made that no entry carries any
// more, and its media files (of a log partly
// unreadable, also the files its entries' media records named). Saves. Returns why it failed, in
// the user's words (StoreError::reasonForUser, to follow a colon), with nothing changed and the
// question left for the next start.
std::optional<QString> removeImport(const UnfinishedImport& import, ModelContext& context);
// Keeps what the import stored; its media files that no media record uses go.
void keepImport(const UnfinishedImport& import, ModelContext& context);

// Removes the named files of the media folder that no media record uses ("thumb_<name>" goes
// when "<name>" is used by none). Names that are not a file right in the media folder, and
// files whose use cannot be read, are left alone.
void removeUnusedMedia(ModelContext& context, const QStringList& names);

} // namespace UnfinishedJobs
