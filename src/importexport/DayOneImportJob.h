#pragma once

#include "importexport/DayOneImporter.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Journal;
class ModelContext;

// One import of a Day One export, as a job below the sheet that starts it: it takes its turn
// among the jobs (the user's writing saved first: an entry typed into and filled in by a re-import
// is filled in as typed, and no repair runs inside), makes the journal it imports into only once
// it runs, imports, and on a failure takes out a journal it made that stayed empty. It says on the
// console how it ended; the sheet shows its progress and its result.
namespace DayOneImportJob {

struct NewJournal {
    QString name;
    QString colorHex;
};

// What the sheet follows while the job runs; each may be empty.
struct Hooks {
    // The job waits behind `runningJob`; BulkJobQueue::leave(place) gives its place up.
    std::function<void(const QString& runningJob, quint64 place)> waiting;
    // It has its turn (also after waiting).
    std::function<void()> started;
    // The journal made for it, once made; and the journal to show again after one it made was
    // taken out (the selection before it, or none).
    std::function<void(const std::shared_ptr<Journal>&)> showJournal;
    DayOneImporter::ProgressCallback progress;
};

struct Result {
    enum class Ended { givenUp, imported, failed };
    Ended ended = Ended::failed;
    DayOneImporter::ImportOutcome outcome; // imported: what came in (complete or not)
    std::shared_ptr<Journal> target;       // the journal imported into
    bool createdHere = false;              // the job made it
    std::optional<QString> failure;        // failed: why, in the user's words
    QStringList lacking;                   // failed: media the entries it left in the journal point at
};

// Imports `location` into `target`, or into a journal made as `newJournal` says; `previousSelection`
// is the journal to show again when one it made is taken out.
QCoro::Task<Result> run(QPointer<ModelContext> context, DayOneImporter::ExportLocation location,
                        std::shared_ptr<Journal> target, std::optional<NewJournal> newJournal,
                        std::shared_ptr<Journal> previousSelection, Hooks hooks);

} // namespace DayOneImportJob
