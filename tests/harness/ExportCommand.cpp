// qn-harness export <data folder> <journal name> <dest> [--no-media]
// Writes the backup folder of the journal of that name into <dest>.
#include "HarnessCommand.h"
#include "HarnessTask.h"

#include "importexport/JournalExporter.h"
#include "store/Journal.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

namespace {

// Finds the one journal with the given name, runs the exporter's coroutine to its end on a local
// event loop, and reports the outcome as text and an exit status. Wrong arguments end with 2; a
// store that does not open, an ambiguous or unknown name, an exception or unwritten files end with
// 1.
int runExport(const QStringList& arguments) {
    QStringList positional = arguments;
    // removeAll takes the flag out wherever it stands and returns how many it removed: 0 means
    // media is wanted, and the positional indexes hold either way.
    const bool includeMedia = positional.removeAll(QStringLiteral("--no-media")) == 0;
    if (positional.size() != 3) {
        Harness::err(
            QStringLiteral("usage: qn-harness export <data folder> <journal name> <dest> [--no-media]"));
        return 2;
    }
    const auto container = Harness::openStore(positional.at(0));
    if (!container)
        return 1;
    const auto journals = container->mainContext().fetch(
        FetchDescriptor<Journal>(Predicate::equal(QStringLiteral("name"), positional.at(1))));
    // No match and several matches are both refused, so an arbitrary journal is never exported.
    if (journals.size() != 1) {
        Harness::err(QStringLiteral("Export failed: %1 journals are named \"%2\"")
                         .arg(journals.size())
                         .arg(positional.at(1)));
        return 1;
    }
    try {
        const JournalExporter::BackupOutcome outcome = Harness::await(JournalExporter::exportJournal(
            journals.front(), positional.at(2), includeMedia, [](qint64 done, qint64 total) {
                // With 23 entries, calls for 10, 20 and 23 print a line.
                if (done % 10 == 0 || done == total)
                    Harness::out(QStringLiteral("Exported %1 of %2 entries").arg(done).arg(total));
            }));
        Harness::out(QStringLiteral("Exported \"%1\" to %2").arg(journals.front()->name(), outcome.folder));
        // The link case is tested first because it also fills in keptEarlierFiles, which the
        // plainer message below would otherwise report without the link's target.
        if (!outcome.earlierLinkTarget.isEmpty())
            Harness::out(
                QStringLiteral("The earlier backup's folder was a link to %1; the link was kept in %2")
                    .arg(outcome.earlierLinkTarget, outcome.keptEarlierFiles));
        else if (!outcome.keptEarlierFiles.isEmpty())
            Harness::out(
                QStringLiteral("The earlier backup's files that this one does not replace were kept in %1")
                    .arg(outcome.keptEarlierFiles));
        if (!outcome.isComplete()) {
            Harness::err(QStringLiteral("Export incomplete: ") +
                         outcome.unwrittenFiles.join(QStringLiteral("; ")));
            return 1;
        }
    } catch (const std::exception& error) {
        Harness::err(QStringLiteral("Export failed: ") + QString::fromUtf8(error.what()));
        return 1;
    }
    return 0;
}

} // namespace

QN_HARNESS_COMMAND("export", "<data folder> <journal name> <dest> [--no-media]", runExport)
