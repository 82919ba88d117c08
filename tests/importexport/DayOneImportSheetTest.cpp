#include "importexport/DayOneImportSheet.h"
#include "ImportExportFixture.h"
#include "importexport/ImportExportError.h"
#include "platform/DelayTimer.h"
#include "store/BulkJobQueue.h"
#include "store/ColorHex.h"
#include "store/SqliteDatabase.h"
#include "support/EventLoopWait.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class DayOneImportSheetTest : public ImportExportFixture {
protected:
    std::shared_ptr<Journal> windowSelection;
    std::vector<std::shared_ptr<Journal>> journals;

    std::unique_ptr<DayOneImportSheet> makeSheet() {
        auto sheet = std::make_unique<DayOneImportSheet>(
            context(), journals, [this] { return windowSelection; },
            [this](std::shared_ptr<Journal> journal) { windowSelection = std::move(journal); });
        sheet->setPauses(1, 1);
        sheet->show();
        return sheet;
    }
    // As the window holds it: in a dialog's layout.
    DayOneImportSheet* makeSheetIn(QDialog& host) {
        auto* layout = new QVBoxLayout(&host);
        auto* sheet = new DayOneImportSheet(
            context(), journals, [this] { return windowSelection; },
            [this](std::shared_ptr<Journal> journal) { windowSelection = std::move(journal); }, &host);
        layout->addWidget(sheet);
        return sheet;
    }
    // Picks, waits for the sheet to close or come back, and gives whether it asked to close.
    bool pickAndWait(DayOneImportSheet& sheet, const QString& picked) {
        QSignalSpy dismissed(&sheet, &DayOneImportSheet::dismissRequested);
        sheet.handleImportSelection(picked);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dismissed.isEmpty() || !sheet.isImporting(); },
                                    EventLoopWait::patienceMs));
        return !dismissed.isEmpty();
    }
    std::vector<std::shared_ptr<Journal>> storedJournals() {
        return context().fetch(FetchDescriptor<Journal>());
    }
    QByteArray sidecar(const QString& name, const QString& color) {
        return QStringLiteral(R"({"journalName": "%1", "colorHex": "%2", "entryMoods": {}})")
            .arg(name, color)
            .toUtf8();
    }
};

} // namespace

TEST_F(DayOneImportSheetTest, APickedFolderResolvesItsJsonAndTheSidecarNamesTheNewJournal) {
    struct Case {
        const char* what;
        QStringList jsonFiles; // written with one entry each, besides any sidecar
        bool withSidecar;
        const char* pick;    // relative to the scratch folder
        int importedEntries; // -1: nothing happens, no journal is made
        const char* journalName;
    };
    const std::vector<Case> cases{
        {"sidecar and a JSON named after the journal",
         {"case0/My Journal.json"},
         true,
         "case0",
         1,
         "Backed Up"},
        {"only the sidecar: no Journal.json, nothing happens", {}, true, "case1", -1, ""},
        {"upper-case sidecar name is the export",
         {"case2/QUILLNEST_METADATA.JSON"},
         false,
         "case2",
         1,
         "Typed"},
        {"a picked JSON file finds the sidecar beside it",
         {"case3/Other.json"},
         true,
         "case3/Other.json",
         1,
         "Backed Up"},
    };
    for (const Case& c : cases) {
        const QString folder = QString::fromLatin1(c.pick).section(QLatin1Char('/'), 0, 0);
        for (const QString& json : c.jsonFiles)
            writeExport(QJsonArray{QJsonObject{{"text", "Imported entry"}}}, json);
        if (c.withSidecar)
            writeFile(folder + "/quillnest_metadata.json", sidecar("Backed Up", "#123456"));
        QDir().mkpath(scratch(folder));
        const std::size_t before = storedJournals().size();
        auto sheet = makeSheet();
        sheet->setNewJournalName(QStringLiteral("Typed"));
        const bool closed = pickAndWait(*sheet, scratch(QString::fromLatin1(c.pick)));
        const auto after = storedJournals();
        if (c.importedEntries < 0) {
            EXPECT_FALSE(sheet->isImporting()) << c.what;
            EXPECT_EQ(after.size(), before) << c.what;
            continue;
        }
        EXPECT_TRUE(closed) << c.what;
        ASSERT_EQ(after.size(), before + 1) << c.what;
        ASSERT_TRUE(windowSelection) << c.what;
        EXPECT_EQ(windowSelection->name(), QString::fromLatin1(c.journalName)) << c.what;
        EXPECT_EQ(windowSelection->colorHex(),
                  c.withSidecar ? QStringLiteral("#123456") : QStringLiteral("#FF9500"))
            << c.what;
        EXPECT_EQ(windowSelection->iconName(), QStringLiteral("book.closed.fill")) << c.what;
        EXPECT_EQ(int(entriesOf(windowSelection).size()), c.importedEntries) << c.what;
    }
}

namespace {

QJsonArray records(int count, const QString& text) {
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"uuid", QStringLiteral("U%1").arg(i)}, {"text", text}});
    return list;
}

} // namespace

// A real export folder holds other JSON files beside "Journal.json"; the one imported is the
// export's own, the sheet says which, and a choice between several exports is the user's.
TEST_F(DayOneImportSheetTest, AFolderPickImportsTheExportAndSaysWhichFile) {
    // "Journal.json" wins over another JSON file listed before it.
    writeExport(records(54, "Journal entry"), QStringLiteral("real/Journal.json"));
    writeExport(records(1, "Schema sample"), QStringLiteral("real/NotValidAccordingToSchema.json"));
    auto sheet = makeSheet();
    EXPECT_TRUE(pickAndWait(*sheet, scratch("real")));
    ASSERT_TRUE(windowSelection);
    EXPECT_EQ(entriesOf(windowSelection).size(), 54u);
    EXPECT_EQ(QFileInfo(sheet->importedFile()).fileName(), QStringLiteral("Journal.json"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("importStatus"))->text(),
              QStringLiteral("Done! Imported 54 entries from “Journal.json”."));
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("importSource"))
                    ->text()
                    .endsWith(QStringLiteral("Journal.json”")));

    // Without "Journal.json": the one file that reads as an export, not a sync payload beside it.
    const QByteArray syncPayload =
        QJsonDocument(QJsonObject{{"journals", QJsonArray{}},
                                  {"entries", QJsonArray{QJsonObject{{"id", "X"}, {"bodyText", "phone"}}}}})
            .toJson();
    writeFile("other/a-sync.json", syncPayload);
    writeExport(records(3, "Kept"), QStringLiteral("other/My Trip.json"));
    sheet = makeSheet();
    EXPECT_TRUE(pickAndWait(*sheet, scratch("other")));
    EXPECT_EQ(entriesOf(windowSelection).size(), 3u);
    EXPECT_EQ(QFileInfo(sheet->importedFile()).fileName(), QStringLiteral("My Trip.json"));

    // A folder with no export at all says so and makes nothing.
    writeFile("payload/sync.json", syncPayload);
    const std::size_t journalsBefore = storedJournals().size();
    sheet = makeSheet();
    EXPECT_FALSE(pickAndWait(*sheet, scratch("payload")));
    EXPECT_TRUE(sheet->failureText().startsWith(QStringLiteral("No Day One export was found in")))
        << sheet->failureText().toStdString();
    EXPECT_EQ(storedJournals().size(), journalsBefore);

    // Two exports: the user chooses, and the chosen one is imported.
    writeExport(records(2, "First"), QStringLiteral("two/first.json"));
    writeExport(records(5, "Second"), QStringLiteral("two/second.json"));
    sheet = makeSheet();
    sheet->handleImportSelection(scratch("two"));
    // The folder is looked through on a worker, the card up meanwhile.
    EXPECT_TRUE(sheet->isImporting());
    EXPECT_EQ(sheet->progressStatusText(), QStringLiteral("Looking for the export..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->exportChoice() != nullptr; }, EventLoopWait::patienceMs));
    EXPECT_FALSE(sheet->isImporting());
    auto* choice = qobject_cast<QInputDialog*>(sheet->exportChoice());
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->comboBoxItems(), (QStringList{"first.json", "second.json"}));
    auto* combo = choice->findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    combo->setCurrentIndex(1);
    QSignalSpy dismissed(sheet.get(), &DayOneImportSheet::dismissRequested);
    choice->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dismissed.isEmpty(); }, EventLoopWait::patienceMs));
    EXPECT_EQ(entriesOf(windowSelection).size(), 5u);
    EXPECT_EQ(entriesOf(windowSelection).front()->title(), QStringLiteral("Second"));
    EXPECT_EQ(storedJournals().size(), journalsBefore + 1);
}

// A folder holding several exports, the first of them unreadable deep inside: the choice reads
// each through, says which cannot be imported and why, and starts on one that can. A folder whose
// exports all fail says so without asking, and a folder holding only Day One's zip says to unzip it.
TEST_F(DayOneImportSheetTest, TheChoiceOfExportsStartsOnOneThatCanBeImported) {
    QJsonArray broken = records(8, "Fine so far");
    broken[5] = QJsonObject{{"uuid", "U5"}, {"text", 5}};
    writeExport(broken, QStringLiteral("three/a-broken.json"));
    writeExport(records(2, "Second"), QStringLiteral("three/b.json"));
    writeExport(records(3, "Third"), QStringLiteral("three/c.json"));
    auto sheet = makeSheet();
    sheet->handleImportSelection(scratch("three"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->exportChoice() != nullptr; }, EventLoopWait::patienceMs));
    auto* choice = qobject_cast<QInputDialog*>(sheet->exportChoice());
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->comboBoxItems(),
              (QStringList{"a-broken.json (cannot be imported: entries[5].text is not text.)", "b.json",
                           "c.json"}));
    EXPECT_EQ(
        choice->labelText(),
        "This folder holds 3 exports; one of them cannot be imported. Which one do you want to import?");
    auto* combo = choice->findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->currentText(), "b.json");
    QSignalSpy dismissed(sheet.get(), &DayOneImportSheet::dismissRequested);
    choice->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dismissed.isEmpty(); }, EventLoopWait::patienceMs));
    EXPECT_EQ(QFileInfo(sheet->importedFile()).fileName(), "b.json");
    EXPECT_EQ(entriesOf(windowSelection).size(), 2u);

    writeExport(broken, QStringLiteral("none/a.json"));
    writeExport(QJsonArray{QJsonObject{{"uuid", "U"}, {"starred", "yes"}}}, QStringLiteral("none/b.json"));
    writeFile("zipped/Export.zip", QByteArray("PK\x03\x04", 4));
    const std::size_t journalsBefore = storedJournals().size();
    const struct {
        const char* folder;
        QString said;
    } failing[] = {
        {"none", QStringLiteral("No export in “%1” can be imported:\n• a.json: The export could not be read: "
                                "entries[5].text is not text.\n• b.json: The export could not be read: "
                                "entries[0].starred is not a Boolean.")
                     .arg(QDir::toNativeSeparators(scratch("none")))},
        {"zipped",
         QStringLiteral("No Day One export was found in “%1”: it holds no “Journal.json” and no other "
                        "JSON file of an export. Choose the export's folder or its JSON file. It holds "
                        "“Export.zip”, a zip archive: unzip it first, then choose the folder it unpacks to.")
             .arg(QDir::toNativeSeparators(scratch("zipped")))},
    };
    for (const auto& c : failing) {
        sheet = makeSheet();
        EXPECT_FALSE(pickAndWait(*sheet, scratch(c.folder)));
        EXPECT_FALSE(sheet->exportChoice());
        EXPECT_EQ(sheet->failureText(), c.said);
    }
    EXPECT_EQ(storedJournals().size(), journalsBefore);
}

// While the sheet looks through a picked folder nothing has changed yet: it can be closed.
TEST_F(DayOneImportSheetTest, TheSheetCanBeClosedWhileItLooksForTheExport) {
    writeExport(records(2, "First"), QStringLiteral("two/first.json"));
    writeExport(records(2, "Second"), QStringLiteral("two/second.json"));
    QDialog host;
    DayOneImportSheet* sheet = makeSheetIn(host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, EventLoopWait::patienceMs));
    sheet->handleImportSelection(scratch("two"));
    ASSERT_EQ(sheet->progressStatusText(), QStringLiteral("Looking for the export..."));
    QTest::keyClick(&host, Qt::Key_Escape);
    EXPECT_FALSE(host.isVisible());
    EXPECT_TRUE(storedJournals().empty());
}

// While an import runs, the window holding the sheet cannot be closed, and a second import
// cannot start; when it ends, the sheet reports and closes as it should.
TEST_F(DayOneImportSheetTest, TheSheetStaysOpenWhileImportingAndOneImportRunsAtATime) {
    writeExport(records(400, "Entry"));
    QDialog host;
    DayOneImportSheet* sheet = makeSheetIn(host);
    sheet->setPauses(1, 1);
    QObject::connect(sheet, &DayOneImportSheet::dismissRequested, &host, &QDialog::reject);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, EventLoopWait::patienceMs));

    // The JSON file itself: the import starts at once (while a picked folder is looked through,
    // the sheet may still be closed).
    sheet->handleImportSelection(scratch("export/Journal.json"));
    ASSERT_TRUE(sheet->isImporting());
    QTest::keyClick(&host, Qt::Key_Escape);
    EXPECT_TRUE(host.isVisible()) << "Esc does nothing while importing";
    EXPECT_FALSE(host.close()) << "nor does the close button";
    EXPECT_TRUE(host.isVisible());

    // Another import meanwhile is refused and changes nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->currentProgress() > 0; }, EventLoopWait::patienceMs));
    auto other = addJournal(QStringLiteral("Other"));
    context().save();
    std::optional<QString> refused;
    [&]() -> QCoro::Task<> {
        try {
            auto location = DayOneImporter::resolveExportLocation(scratch("export"));
            QCoro::Task<DayOneImporter::ImportOutcome> second =
                DayOneImporter::importJournal(location.jsonFile, location.photosFolder, location.videosFolder,
                                              location.pdfsFolder, other, context(), {});
            co_await second;
        } catch (const ImportExportError& error) {
            refused = error.description();
        }
    }();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.has_value(); }, EventLoopWait::patienceMs));
    EXPECT_TRUE(refused->startsWith(QStringLiteral("Another import is still running.")))
        << refused->toStdString();
    EXPECT_TRUE(sheet->isImporting());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.isVisible(); }, EventLoopWait::patienceMs))
        << "closes itself when done";
    ASSERT_TRUE(windowSelection);
    EXPECT_EQ(entriesOf(windowSelection).size(), 400u);
    EXPECT_TRUE(entriesOf(other).empty());
}

// An import that waits for another job says which, offers Cancel, and makes its new journal only
// once it runs: a quit while it waits (or a Cancel) leaves no empty journal behind.
TEST_F(DayOneImportSheetTest, AnImportWaitingForItsTurnSaysForWhatAndCanBeCancelled) {
    writeExport(records(3, "Entry"));
    auto sheet = makeSheet();
    sheet->setNewJournalName(QStringLiteral("Imported"));
    auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelWaitingImport"));
    ASSERT_TRUE(cancel);
    struct Case {
        const char* name;
        bool cancelled;
        size_t journalsAfter;
    };
    for (const Case& c :
         {Case{"cancelled while it waits", true, 0}, Case{"run once the turn is free", false, 1}}) {
        SCOPED_TRACE(c.name);
        BulkJobQueue::Turn held = context().bulkJobs().tryTake(QStringLiteral("Empty Trash"));
        ASSERT_TRUE(held.isHeld());
        sheet->handleImportSelection(scratch("export/Journal.json"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isWaitingForTurn(); }, EventLoopWait::patienceMs));
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("importStatus"))->text(),
                  QStringLiteral("The import will start when Empty Trash has finished."));
        EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("importCounts"))->isVisible());
        EXPECT_TRUE(cancel->isVisible());
        EXPECT_FALSE(context().hasChanges()) << "no journal is made before the import runs";
        EXPECT_EQ(windowSelection, nullptr);
        if (c.cancelled) {
            QTest::mouseClick(cancel, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isImporting(); }, EventLoopWait::patienceMs));
            EXPECT_TRUE(sheet->failureText().isEmpty());
            held.release();
        } else {
            held.release();
            QSignalSpy dismissed(sheet.get(), &DayOneImportSheet::dismissRequested);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dismissed.isEmpty(); }, EventLoopWait::patienceMs));
            ASSERT_TRUE(windowSelection);
            EXPECT_EQ(windowSelection->name(), QStringLiteral("Imported"));
            EXPECT_EQ(entriesOf(windowSelection).size(), 3u);
        }
        EXPECT_FALSE(sheet->isWaitingForTurn());
        EXPECT_EQ(storedJournals().size(), c.journalsAfter);
    }
}

TEST_F(DayOneImportSheetTest, AnExistingJournalNeverReadsTheSidecarNorMovesTheSelection) {
    journals = {addJournal(QStringLiteral("First"), 0), addJournal(QStringLiteral("Second"), 1)};
    context().save();
    writeExport(QJsonArray{QJsonObject{{"text", "One"}}, QJsonObject{{"text", "Two"}}});
    writeFile("export/quillnest_metadata.json", sidecar("Backed Up", "#123456"));
    windowSelection = journals[1];
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->selectedImportJournal(), journals[1]) << "the picker starts on the window's journal";
    sheet->setImportTargetOption(ImportTargetOption::existing);
    EXPECT_TRUE(pickAndWait(*sheet, scratch("export")));
    EXPECT_EQ(windowSelection, journals[1]);
    EXPECT_EQ(entriesOf(journals[1]).size(), 2u);
    EXPECT_EQ(storedJournals().size(), 2u);

    windowSelection = nullptr;
    auto fresh = makeSheet();
    EXPECT_EQ(fresh->selectedImportJournal(), journals[0]) << "no selection: the first journal";
}

TEST_F(DayOneImportSheetTest, AFailedImportSaysSoAndRemovesTheJournalItMade) {
    auto kept = addJournal(QStringLiteral("Kept"));
    context().save();
    windowSelection = kept;
    writeFile("broken/Journal.json", "{ not json");
    auto sheet = makeSheet();
    EXPECT_FALSE(pickAndWait(*sheet, scratch("broken")));
    EXPECT_FALSE(sheet->isImporting());
    EXPECT_TRUE(sheet->failureText().startsWith(QStringLiteral("Import failed: ")))
        << sheet->failureText().toStdString();
    EXPECT_EQ(storedJournals().size(), 1u);
    EXPECT_EQ(windowSelection, kept);
    EXPECT_EQ(sheet->importTargetOption(), ImportTargetOption::createNew);
}

// An import the store has no room for says so in the user's words, and that nothing of it was
// kept; the statement the store ran goes to the console only.
TEST_F(DayOneImportSheetTest, AnImportOnAFullDiskSaysWhatFailedInPlainWords) {
    QJsonArray records;
    for (int i = 0; i < 40; ++i)
        records.append(QJsonObject{{"text", QStringLiteral("# Entry %1\n\n").arg(i) + QString(2000, u'x')}});
    writeExport(records);
    const qint64 pages = context().database().scalar(QStringLiteral("PRAGMA page_count")).toLongLong();
    context().database().exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)); // as full as can be
    auto sheet = makeSheet();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pickAndWait(*sheet, scratch("export")));
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    context().database().exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    EXPECT_EQ(sheet->failureText(),
              QStringLiteral("Import failed: The imported entries could not be stored: the "
                             "disk is full. Nothing of the export was imported."));
    EXPECT_TRUE(printed.contains(QStringLiteral("Import failed: database or disk is full (")))
        << printed.toStdString();
    reopenStore();
    EXPECT_TRUE(storedJournals().empty());
    EXPECT_EQ(context().fetchCount(FetchDescriptor<JournalEntry>()), 0);
}

// Photos that could not be copied keep the sheet open with the count and their names; the
// imported entries stay in their journal.
TEST_F(DayOneImportSheetTest, AnImportThatLeftMediaOutSaysWhichAndStays) {
    writeFile("export/photos/here.jpeg", jpeg(10, 10));
    QJsonArray entries;
    for (const char* name : {"here", "lost1", "lost2"})
        entries.append(QJsonObject{{"text", QStringLiteral("Entry\n![](dayone-moment://%1)").arg(name)},
                                   {"photos", QJsonArray{QJsonObject{{"md5", name}, {"type", "jpeg"}}}}});
    writeExport(entries);
    auto sheet = makeSheet();
    sheet->setNewJournalName(QStringLiteral("With Photos"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pickAndWait(*sheet, scratch("export")));
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(
        printed.contains("Import incomplete: lost1.jpeg: not in the export; lost2.jpeg: not in the export"))
        << printed.toStdString();
    EXPECT_FALSE(sheet->isImporting());
    EXPECT_TRUE(sheet->failureText().startsWith(
        QStringLiteral("Import incomplete: 3 entries were imported from “Journal.json”, but 2 media files "
                       "could not be brought over:")))
        << sheet->failureText().toStdString();
    EXPECT_TRUE(sheet->failureText().contains(QStringLiteral("lost2.jpeg: not in the export")));
    auto* shown = sheet->findChild<QLabel*>(QStringLiteral("importFailure"));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    ASSERT_EQ(storedJournals().size(), 1u);
    EXPECT_EQ(storedJournals().front()->entries().size(), 3u);
}

// The same export imported again, its missing photos put back: what the import passed over and
// what it added is said on the card until the user closes the sheet (Return does), however long
// that takes.
TEST_F(DayOneImportSheetTest, AReimportSaysWhatItPassedOverUntilTheSheetIsClosed) {
    writeFile("export/photos/here.jpeg", jpeg(10, 10));
    QJsonArray entries;
    for (const char* name : {"here", "lost1", "lost2"})
        entries.append(QJsonObject{{"uuid", QString::fromLatin1(name)},
                                   {"text", QStringLiteral("Entry\n![](dayone-moment://%1)").arg(name)},
                                   {"photos", QJsonArray{QJsonObject{{"md5", name}, {"type", "jpeg"}}}}});
    writeExport(entries);
    QDialog host;
    DayOneImportSheet* sheet = makeSheetIn(host);
    sheet->setPauses(1, 1);
    QObject::connect(sheet, &DayOneImportSheet::dismissRequested, &host, &QDialog::reject);
    // As the window does: the sheet is given the journals again after each save.
    QObject::connect(&context(), &ModelContext::didSave, sheet,
                     [&] { sheet->setJournals(storedJournals()); });
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, EventLoopWait::patienceMs));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(pickAndWait(*sheet, scratch("export")));
    ASSERT_EQ(storedJournals().size(), 1u);
    EXPECT_EQ(sheet->importTargetOption(), ImportTargetOption::existing);
    EXPECT_EQ(sheet->selectedImportJournal(), storedJournals().front());

    writeFile("export/photos/lost1.jpeg", jpeg(10, 10));
    writeFile("export/photos/lost2.jpeg", jpeg(10, 10));
    ManualTimers timers; // the result waits for no time
    QSignalSpy dismissed(sheet, &DayOneImportSheet::dismissRequested);
    EXPECT_FALSE(pickAndWait(*sheet, scratch("export")));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sheet->isShowingResult());
    EXPECT_EQ(
        sheet->progressStatusText(),
        QStringLiteral("Done! Imported 0 entries from “Journal.json”. 3 entries already in the journal were "
                       "passed over, and 2 media files they lacked were added to them."));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("importStatus"))->text(), sheet->progressStatusText());
    timers.advance(600000);
    EXPECT_TRUE(dismissed.isEmpty());
    EXPECT_TRUE(host.isVisible());
    auto* done = sheet->findChild<QPushButton*>(QStringLiteral("importDone"));
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->isVisible());
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("selectAndImport"))->isVisible());
    QTest::keyClick(host.focusWidget() ? host.focusWidget() : static_cast<QWidget*>(&host), Qt::Key_Return);
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_FALSE(sheet->exportPanel()) << "Return closes the sheet, it picks no export";
    EXPECT_FALSE(host.isVisible());
    ASSERT_EQ(storedJournals().size(), 1u);
    EXPECT_EQ(storedJournals().front()->entries().size(), 3u);
}

// The target list follows the journals it is given: the chosen one stays chosen by identity
// (also renamed or moved in the list), and when it is gone the window's journal is chosen.
TEST_F(DayOneImportSheetTest, TheTargetListFollowsTheJournalsItIsGiven) {
    auto a = addJournal(QStringLiteral("A"), 0);
    auto b = addJournal(QStringLiteral("B"), 1);
    context().save();
    journals = {a, b};
    windowSelection = a;
    auto sheet = makeSheet();
    auto* picker = sheet->findChild<QComboBox*>(QStringLiteral("targetJournal"));
    picker->setCurrentIndex(1);
    ASSERT_EQ(sheet->selectedImportJournal(), b);
    auto c = addJournal(QStringLiteral("C"), 0);
    b->setName(QStringLiteral("B renamed"));
    context().save();
    sheet->setJournals({c, b, a});
    EXPECT_EQ(sheet->selectedImportJournal(), b);
    EXPECT_EQ(picker->currentText(), QStringLiteral("B renamed"));
    EXPECT_EQ(picker->count(), 3);
    sheet->setJournals({c, a});
    EXPECT_EQ(sheet->selectedImportJournal(), a);
}

TEST_F(DayOneImportSheetTest, ProgressCardCountsAndPercentage) {
    EXPECT_EQ(DayOneImportSheet::countsText(3, 7), QStringLiteral("3 of 7 entries"));
    EXPECT_EQ(DayOneImportSheet::percentageText(3, 7), QStringLiteral("42%"));
    EXPECT_EQ(DayOneImportSheet::percentageText(1, 1), QStringLiteral("100%"));
    EXPECT_EQ(DayOneImportSheet::percentageText(0, 0), QString());

    // An export without entries: the card looks for the export in the folder, reads the package,
    // then says "Done!", and the sheet closes.
    writeExport(QJsonArray{});
    auto sheet = makeSheet();
    std::vector<QString> statuses;
    auto* status = sheet->findChild<QLabel*>(QStringLiteral("importStatus"));
    QSignalSpy dismissed(sheet.get(), &DayOneImportSheet::dismissRequested);
    sheet->handleImportSelection(scratch("export"));
    statuses.push_back(status->text());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (statuses.back() != status->text())
                statuses.push_back(status->text());
            return !dismissed.isEmpty();
        },
        EventLoopWait::patienceMs));
    EXPECT_EQ(statuses.front(), QStringLiteral("Looking for the export..."));
    EXPECT_EQ(statuses.back(), QStringLiteral("Done! Imported 0 entries from “Journal.json”."));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("importCounts"))->text(),
              QStringLiteral("0 of 0 entries"));
}

TEST_F(DayOneImportSheetTest, NormalizeShowsItsCountThenTheOptionsAgain) {
    ManualTimers timers; // the message stays until the test moves the time on
    auto sheet = makeSheet();
    sheet->setPauses(1, 30);
    sheet->normalizeMediaLinks();
    EXPECT_TRUE(sheet->isImporting());
    EXPECT_EQ(sheet->progressStatusText(), QStringLiteral("Normalizing media links..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->progressStatusText() != "Normalizing media links..."; },
                                EventLoopWait::patienceMs));
    EXPECT_EQ(sheet->progressStatusText(), QStringLiteral("Cleaned links in 0 entries!"));
    timers.advance(29);
    EXPECT_TRUE(sheet->isImporting());
    timers.advance(1);
    EXPECT_FALSE(sheet->isImporting());
}

// A journal named with 500 characters: the list of journals offers it shortened in its middle
// (the whole name as its tooltip), so the list that opens keeps a sensible width; choosing it
// still picks that journal.
TEST_F(DayOneImportSheetTest, AVeryLongJournalNameIsOfferedShortened) {
    const QString longName = QStringLiteral("Start") + QString(490, QLatin1Char('w')) + QStringLiteral("End");
    journals = {addJournal(QStringLiteral("Short"), 0), addJournal(longName, 1)};
    context().save();
    auto sheet = makeSheet();
    sheet->setImportTargetOption(ImportTargetOption::existing);
    auto* combo = sheet->findChild<QComboBox*>(QStringLiteral("targetJournal"));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Short"));
    const QString shown = combo->itemText(1);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Start")) && shown.endsWith(QStringLiteral("End")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString(), longName);
    EXPECT_LT(combo->view()->sizeHintForColumn(0), 500);
    combo->setCurrentIndex(1);
    EXPECT_EQ(sheet->selectedImportJournal(), journals[1]);
}

// The pass runs in steps: the card counts the entries as they are read, the window's timers keep
// firing while it goes on, and every entry's link ends up stored.
TEST_F(DayOneImportSheetTest, NormalizeCountsAlongAndKeepsTheWindowResponsive) {
    auto journal = addJournal();
    std::vector<std::shared_ptr<JournalEntry>> entries;
    for (int i = 0; i < 60; ++i) {
        auto entry =
            addEntry(journal, QStringLiteral("e%1").arg(i), QStringLiteral("Day ![](photo:X%1)").arg(i));
        addAttachment(entry, QStringLiteral("p%1.jpeg").arg(i));
        entries.push_back(entry);
    }
    entries[7]->setTrashedDate(QDateTime::currentDateTime()); // counted and repaired too
    context().save();
    ManualTimers timers; // the message stays until the test moves the time on
    auto sheet = makeSheet();
    sheet->setPauses(1, 200);
    auto* counts = sheet->findChild<QLabel*>(QStringLiteral("importCounts"));
    QStringList shown;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        if (shown.isEmpty() || shown.back() != counts->text())
            shown << counts->text();
    });
    ticker.start(0);
    sheet->normalizeMediaLinks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->progressStatusText().startsWith("Cleaned"); },
                                EventLoopWait::patienceMs));
    EXPECT_EQ(sheet->progressStatusText(), QStringLiteral("Cleaned links in 60 entries!"));
    EXPECT_TRUE(shown.contains(QStringLiteral("25 of 60 entries"))) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("50 of 60 entries"))) << shown.join(" | ").toStdString();
    EXPECT_EQ(counts->text(), QStringLiteral("60 of 60 entries"));
    EXPECT_GT(ticks, 3) << "the event loop turned while the pass ran";
    sheet.reset();
    reopenStore();
    const auto stored = context().fetch(
        FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("title"), QStringLiteral("e59"))));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->bodyText(), QStringLiteral("Day ![](p59.jpeg)"));
}

// Return in the new journal's name field does what the sheet is for (it opens the pick of the
// export); it never starts "Normalize Media Links", a rewrite of the whole store that starts
// from its own button only.
TEST_F(DayOneImportSheetTest, ReturnInTheNameFieldNeverStartsTheStoreWideRewrite) {
    addEntry(addJournal(QStringLiteral("Old")), QStringLiteral("t"))
        ->setBodyText(QStringLiteral("![x](photo:a)"));
    context().save();
    QDialog host; // as the window holds the sheet
    auto* layout = new QVBoxLayout(&host);
    auto* sheet = new DayOneImportSheet(
        context(), journals, [] { return nullptr; }, {}, &host);
    layout->addWidget(sheet);
    host.show();
    auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("newJournalName"));
    ASSERT_TRUE(name);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Trips"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_FALSE(sheet->isImporting());
    EXPECT_NE(sheet->progressStatusText(), QStringLiteral("Normalizing media links..."));
    EXPECT_TRUE(sheet->exportPanel()) << "Return picks the export, as the main button does";
    if (sheet->exportPanel())
        sheet->exportPanel()->reject();
    EXPECT_EQ(name->text(), QStringLiteral("Trips"));
    EXPECT_TRUE(host.isVisible());
}
