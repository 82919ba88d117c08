#pragma once

#include <QString>
#include <QStringList>

class ModelContext;

// Puts back, at start, the drafts that a crash (or a save that kept failing) left in recovery
// files (see DraftKeeper), before any editor opens:
// - drafts that equal the stored entry are done with;
// - drafts of an entry that still holds what they started from are written into it;
// - drafts of an entry that changed meanwhile are kept beside it as a conflicted copy, and so are
//   drafts of an entry that is gone (in its journal, when that is still there, under the entry's
//   title) and of an entry in the trash (live, in its journal, where the user finds them: the trash
//   is emptied of old entries at each start);
// - media an import copied for the entry just before the crash get back the records that never
//   reached the store (MediaImporter::attachUnrecorded);
// - drafts that cannot be saved now stay in their file, and with the DraftKeeper as a failed save
//   (the editor shows them and saves them once it can);
// - a file that cannot be read (cut short, damaged, empty) is moved aside, never deleted, and the
//   window says where it went.
// A file is removed only once its drafts are saved, and putting one back twice (a start that ended
// between the save and the removal) gives its text once: a copy made from a file has an id drawn
// from the file, so the next start finds it made. Each step is printed on standard output.
namespace DraftRecovery {

struct Report {
    // One line per recovered entry, for the user.
    QStringList recovered;
    // One line per file kept for the next start, with the reason.
    QStringList kept;
    // Where each file that could not be read was put (or left, when it could not be moved).
    QStringList unreadable;

    bool isEmpty() const { return recovered.isEmpty() && kept.isEmpty() && unreadable.isEmpty(); }
    // What the window tells the user once: a headline and the lines; empty when there is nothing.
    QString headline() const;
    QString notice() const;
};

Report recover(ModelContext& context);

} // namespace DraftRecovery
