// qn-harness restore <data folder> <backup folder>
// Reads a journal backup folder (or a Day One export folder) into a new journal. Ends with 1 when
// the restore failed or left media files out (each named).
#include "HarnessCommand.h"

#include "importexport/JournalExporter.h"
#include "importexport/JournalRestore.h"
#include "store/Journal.h"
#include "store/ModelContainer.h"

namespace {

int runRestore(const QStringList& arguments) {
    if (arguments.size() != 2) {
        Harness::err(QStringLiteral("usage: qn-harness restore <data folder> <backup folder>"));
        return 2;
    }
    const auto container = Harness::openStore(arguments.at(0));
    if (!container)
        return 1;
    qint64 restored = 0;
    try {
        QStringList unrestored;
        const auto journal = JournalExporter::restoreJournal(
            arguments.at(1), container->mainContext(),
            [&restored](qint64 done, qint64 total) {
                restored = done;
                if (done % 10 == 0 || done == total)
                    Harness::out(QStringLiteral("Restored %1 of %2 entries").arg(done).arg(total));
            },
            &unrestored);
        if (!unrestored.isEmpty()) {
            Harness::err(JournalRestore::incompleteText(restored, journal->name(), unrestored));
            return 1;
        }
        Harness::out(QStringLiteral("Restored %1 entries into \"%2\"").arg(restored).arg(journal->name()));
    } catch (const std::exception& error) {
        Harness::err(QStringLiteral("Restore failed: ") + QString::fromUtf8(error.what()));
        return 1;
    }
    return 0;
}

} // namespace

QN_HARNESS_COMMAND("restore", "<data folder> <backup folder>", runRestore)
