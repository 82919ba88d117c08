// qn-harness restore <data folder> <backup folder>
// Reads a journal backup folder (or a Day One export folder) into a new journal, as the window
// does (JournalBackupService). Ends with 1 when the restore failed or left media files out (each
// named).
#include "HarnessCommand.h"
#include "HarnessTask.h"

#include "importexport/JournalRestore.h"
#include "store/ModelContainer.h"
#include "window/JournalBackupService.h"

#include <algorithm>

namespace {

int runRestore(const QStringList& arguments) {
    if (arguments.size() != 2) {
        Harness::err(QStringLiteral("usage: qn-harness restore <data folder> <backup folder>"));
        return 2;
    }
    const auto container = Harness::openStore(arguments.at(0));
    if (!container)
        return 1;
    // A line for every tenth entry the restore has reached, and for the last.
    int said = 0;
    const auto progress = [&said](int done, int total) {
        for (int step = said / 10 * 10 + 10; step <= done; step += 10) {
            if (step < total)
                Harness::out(QStringLiteral("Restored %1 of %2 entries").arg(step).arg(total));
        }
        if (done == total && total > 0 && said < total)
            Harness::out(QStringLiteral("Restored %1 of %2 entries").arg(done).arg(total));
        said = std::max(said, done);
    };
    const JournalBackupService::RestoreReport report = Harness::await(
        JournalBackupService::standard()->restoreJournal(arguments.at(1), container, progress));
    if (report.failure) {
        // As the window prints it.
        const QString description =
            report.failure->isEmpty() ? QStringLiteral("Unknown error") : *report.failure;
        Harness::err(QStringLiteral("Restore failed: ") +
                     (report.failureDetail.isEmpty() ? description : report.failureDetail));
        return 1;
    }
    if (!report.unrestoredMedia.isEmpty()) {
        Harness::err(
            JournalRestore::incompleteText(report.restored, report.journalName, report.unrestoredMedia));
        return 1;
    }
    Harness::out(
        QStringLiteral("Restored %1 entries into \"%2\"").arg(report.restored).arg(report.journalName));
    return 0;
}

} // namespace

QN_HARNESS_COMMAND("restore", "<data folder> <backup folder>", runRestore)
