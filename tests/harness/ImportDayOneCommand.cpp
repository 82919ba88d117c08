// qn-harness import-dayone <data folder> <export folder or json> [--journal NAME | --into NAME]
// Imports a Day One export into a new journal, named NAME, else as the export's sidecar says,
// else after the JSON file; or, with --into, into the existing journal of that name (entries an
// earlier import of the export brought there are passed over). The folder or file is resolved as
// the import sheet resolves a pick. Ends with 1 when the import failed or left media out.
#include "HarnessCommand.h"
#include "HarnessTask.h"

#include "importexport/DayOneImporter.h"
#include "importexport/ImportExportError.h"
#include "importexport/QuillnestExportMetadata.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QFileInfo>

namespace {

int runImportDayOne(const QStringList& arguments) {
    QStringList positional;
    QString journalName;
    QString existingName;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--journal") && i + 1 < arguments.size())
            journalName = arguments.at(++i);
        else if (arguments.at(i) == QLatin1String("--into") && i + 1 < arguments.size())
            existingName = arguments.at(++i);
        else
            positional << arguments.at(i);
    }
    if (positional.size() != 2 || (!journalName.isEmpty() && !existingName.isEmpty())) {
        Harness::err(QStringLiteral("usage: qn-harness import-dayone <data folder> <export folder or json> "
                                    "[--journal NAME | --into NAME]"));
        return 2;
    }
    const auto container = Harness::openStore(positional.at(0));
    if (!container)
        return 1;
    ModelContext& context = container->mainContext();

    const DayOneImporter::ExportLocation location = DayOneImporter::resolveExportLocation(positional.at(1));
    if (!QFileInfo::exists(location.jsonFile)) {
        Harness::err(QStringLiteral("Import failed: no Day One export at %1").arg(location.jsonFile));
        return 1;
    }
    std::shared_ptr<Journal> journal;
    const bool madeHere = existingName.isEmpty();
    if (madeHere) {
        const auto metadata = QuillnestExportMetadata::readFromFolder(location.baseFolder);
        if (journalName.isEmpty())
            journalName = metadata ? metadata->journalName : QFileInfo(location.jsonFile).completeBaseName();
        const QString color = metadata ? metadata->colorHex : QStringLiteral("#FF9500");
        journal = Journal::make(journalName, color, QStringLiteral("book.closed.fill"), 0);
        context.insert(journal);
    } else {
        const auto found =
            context.fetch(FetchDescriptor<Journal>(Predicate::equal(QStringLiteral("name"), existingName)));
        if (found.size() != 1) {
            Harness::err(QStringLiteral("Import failed: %1 journals are named \"%2\"")
                             .arg(found.size())
                             .arg(existingName));
            return 1;
        }
        journal = found.front();
        journalName = existingName;
    }
    DayOneImporter::ImportOutcome outcome;
    try {
        outcome = Harness::await(DayOneImporter::importJournal(
            location.jsonFile, location.photosFolder, location.videosFolder, location.pdfsFolder, journal,
            context,
            [](qint64 done, qint64 total) {
                Harness::out(QStringLiteral("Imported %1 of %2 entries").arg(done).arg(total));
            },
            madeHere));
    } catch (const std::exception& error) {
        const auto* own = dynamic_cast<const ImportExportError*>(&error);
        // As the import sheet does: the journal made for the import goes only when the importer
        // took out all it added; entries it says stay keep their journal (and their media files
        // a record).
        if (madeHere && !journal->isDeleted() && journal->entries().empty()) {
            context.remove(journal);
            try {
                context.save();
            } catch (const StoreError&) {
            }
        }
        Harness::err(QStringLiteral("Import failed: ") + QString::fromUtf8(error.what()));
        if (own && !own->unimportedMedia().isEmpty())
            Harness::err(QStringLiteral("Import incomplete: %1 media files could not be brought over: %2")
                             .arg(own->unimportedMedia().size())
                             .arg(own->unimportedMedia().join(QStringLiteral("; "))));
        return 1;
    }
    // The entries this import added, as the sheet says, not the journal's total: a re-import
    // adds only the records not there yet.
    Harness::out(QStringLiteral("Imported %1 entries into \"%2\"").arg(outcome.imported).arg(journalName));
    if (outcome.skipped > 0)
        Harness::out(
            QStringLiteral("Skipped %1 entries already in the journal; added %2 media files they lacked")
                .arg(outcome.skipped)
                .arg(outcome.mediaAdded));
    if (!outcome.isComplete()) {
        Harness::err(QStringLiteral("Import incomplete: %1 media files could not be brought over: %2")
                         .arg(outcome.unimportedMedia.size())
                         .arg(outcome.unimportedMedia.join(QStringLiteral("; "))));
        return 1;
    }
    return 0;
}

} // namespace

QN_HARNESS_COMMAND("import-dayone", "<data folder> <export folder or json> [--journal NAME | --into NAME]",
                   runImportDayOne)
