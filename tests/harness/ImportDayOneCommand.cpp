// qn-harness import-dayone <data folder> <export folder or json> [--journal NAME]
// Imports a Day One export into a new journal, named NAME, else as the export's sidecar says,
// else after the JSON file. The folder or file is resolved as the import sheet resolves a pick.
#include "HarnessCommand.h"
#include "HarnessTask.h"

#include "importexport/DayOneImporter.h"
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
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--journal") && i + 1 < arguments.size())
            journalName = arguments.at(++i);
        else
            positional << arguments.at(i);
    }
    if (positional.size() != 2) {
        Harness::err(QStringLiteral("usage: qn-harness import-dayone <data folder> <export folder or json> "
                                    "[--journal NAME]"));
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
    const auto metadata = QuillnestExportMetadata::readFromFolder(location.baseFolder);
    if (journalName.isEmpty())
        journalName = metadata ? metadata->journalName : QFileInfo(location.jsonFile).completeBaseName();
    const QString color = metadata ? metadata->colorHex : QStringLiteral("#FF9500");

    auto journal = Journal::make(journalName, color, QStringLiteral("book.closed.fill"), 0);
    context.insert(journal);
    try {
        Harness::await(DayOneImporter::importJournal(
            location.jsonFile, location.photosFolder, location.videosFolder, location.pdfsFolder, journal,
            context, [](qint64 done, qint64 total) {
                Harness::out(QStringLiteral("Imported %1 of %2 entries").arg(done).arg(total));
            }));
    } catch (const std::exception& error) {
        // The journal was made for this import only.
        context.remove(journal);
        try {
            context.save();
        } catch (const StoreError&) {
        }
        Harness::err(QStringLiteral("Import failed: ") + QString::fromUtf8(error.what()));
        return 1;
    }
    const int count = context.fetchCount(FetchDescriptor<JournalEntry>(
        Predicate::equal(QStringLiteral("journal"), QVariant::fromValue(journal->persistentModelID()))));
    Harness::out(QStringLiteral("Imported %1 entries into \"%2\"").arg(count).arg(journalName));
    return 0;
}

} // namespace

QN_HARNESS_COMMAND("import-dayone", "<data folder> <export folder or json> [--journal NAME]", runImportDayOne)
