#pragma once

#include <QString>
#include <QStringList>

class ModelContext;

// Puts back, at start, the drafts that a crash (or a save that kept failing) left in recovery
// files (see DraftKeeper), before any editor opens:
// - drafts that equal the stored entry are done with;
// - drafts of an entry that still holds what they started from are written into it;
// - drafts of an entry that changed meanwhile are kept beside it as a conflicted copy, and so are
//   drafts of an entry that is gone (in its journal, when that is still there);
// - drafts that cannot be saved now stay in their file, and with the DraftKeeper as a failed save
//   (the editor shows them and saves them once it can).
// A file is removed only once its drafts are saved. Each step is printed on standard output.
namespace DraftRecovery {

struct Report {
    // One line per recovered entry, for the user.
    QStringList recovered;
    // One line per file kept for the next start, with the reason.
    QStringList kept;

    bool isEmpty() const { return recovered.isEmpty() && kept.isEmpty(); }
    // What the window tells the user once: a headline and the lines; empty when there is nothing.
    QString headline() const;
    QString notice() const;
};

Report recover(ModelContext& context);

} // namespace DraftRecovery
