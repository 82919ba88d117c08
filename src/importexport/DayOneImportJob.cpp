#include "importexport/DayOneImportJob.h"

#include "importexport/ImportExportError.h"
#include "platform/ConsoleLine.h"
#include "store/JobTurn.h"
#include "store/Journal.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

namespace DayOneImportJob {

QCoro::Task<Result> run(QPointer<ModelContext> context, DayOneImporter::ExportLocation location,
                        std::shared_ptr<Journal> target, std::optional<NewJournal> newJournal,
                        std::shared_ptr<Journal> previousSelection, Hooks hooks) {
    Result result;
    QString failureDetail; // what the console says of a failure, when that says more
    // While it waits behind another job the user may still give it up: nothing has changed yet.
    JobTurn::Taken turn;
    if (context) {
        quint64 place = 0;
        // Awaited through a named local: GCC 12 mishandles temporaries in co_await expressions.
        QCoro::Task<JobTurn::Taken> taking = JobTurn::take(*context, QStringLiteral("the import"), place);
        if (place != 0 && hooks.waiting)
            hooks.waiting(context->bulkJobs().runningJob(), place);
        turn = co_await taking;
        if (!turn.turn.isHeld() && !turn.failure) {
            result.ended = Result::Ended::givenUp;
            co_return result;
        }
        if (hooks.started)
            hooks.started();
    }
    // A journal made for the import is made only now that the import runs: one that waited for
    // its turn and never got it (the program ended meanwhile, or the wait was given up) leaves
    // no empty journal behind.
    result.createdHere = newJournal.has_value();
    if (newJournal && context && turn.turn.isHeld()) {
        target = Journal::make(newJournal->name, newJournal->colorHex, QStringLiteral("book.closed.fill"), 0);
        context->insert(target);
        if (hooks.showJournal)
            hooks.showJournal(target);
    }
    result.target = target;
    try {
        if (!context || turn.failure || !target)
            throw ImportExportError(QStringLiteral("DayOneImporter"), 1,
                                    turn.failure
                                        ? QStringLiteral("The store closed: %1").arg(*turn.failure)
                                        : QStringLiteral("The journal to import into is not in the store."));
        QCoro::Task<DayOneImporter::ImportOutcome> importing = DayOneImporter::importJournal(
            location.jsonFile, location.photosFolder, location.videosFolder, location.pdfsFolder, target,
            *context, hooks.progress, result.createdHere);
        result.outcome = co_await importing;
        result.ended = Result::Ended::imported;
    } catch (const ImportExportError& error) {
        result.failure = error.description();
        result.lacking = error.unimportedMedia();
    } catch (const StoreError& error) {
        // The store's own words name the statement it ran: for the console. The importer has
        // taken out whatever it added.
        result.failure = QStringLiteral("The imported entries could not be stored: %1 Nothing of the export "
                                        "was imported.")
                             .arg(error.reasonForUser());
        failureDetail = error.description();
    } catch (const std::exception& error) {
        result.failure = QString::fromUtf8(error.what());
    }
    turn.turn.release();
    if (result.ended == Result::Ended::imported) {
        const DayOneImporter::ImportOutcome& outcome = result.outcome;
        if (!outcome.isComplete()) {
            printConsoleLine(QStringLiteral("Import incomplete: ") +
                             outcome.unimportedMedia.join(QStringLiteral("; ")));
        } else {
            printConsoleLine(
                QStringLiteral("✅ Imported %1 entries from %2").arg(outcome.imported).arg(location.jsonFile));
            if (outcome.skipped > 0)
                printConsoleLine(
                    QStringLiteral("Skipped %1 entries already in the journal; added %2 media files to them")
                        .arg(outcome.skipped)
                        .arg(outcome.mediaAdded));
        }
        co_return result;
    }
    result.ended = Result::Ended::failed;
    printConsoleLine(QStringLiteral("Import failed: ") +
                     (failureDetail.isEmpty() ? *result.failure : failureDetail));
    if (!result.lacking.isEmpty())
        printConsoleLine(QStringLiteral("Import incomplete: ") + result.lacking.join(QStringLiteral("; ")));
    // The importer has taken out what it added; a journal made for it and left empty goes too,
    // so a failed attempt leaves no stray journal behind.
    if (result.createdHere && context && target && !target->isDeleted() && target->entries().empty()) {
        context->remove(target);
        try {
            context->save();
        } catch (const StoreError&) {
            // Stays pending; goes out with the next save.
        }
        if (hooks.showJournal && (!previousSelection || !previousSelection->isDeleted()))
            hooks.showJournal(previousSelection);
    }
    co_return result;
}

} // namespace DayOneImportJob
