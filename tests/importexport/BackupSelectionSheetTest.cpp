/*
 * Drives the backup sheet as a user would, by clicks and keys, and checks what it calls, what it
 * shows and what it reports. The tests put journals in the fixture's store, open a sheet over
 * them, start a run and pump the event loop until `backupFinished` arrives. Most runs go through a
 * fake exporter that logs its calls in the fixture and writes nothing; two pass an empty exporter,
 * which leaves the sheet with the real writer and a temporary folder. After the run the tests read
 * the call log, the message box on the parent window or the folder on disk.
 */
#include "importexport/BackupSelectionSheet.h"
#include "SampleJournal.h"
#include "store/Attachment.h"
#include "support/FileSizeLimit.h"
#include "support/StoreFixture.h"
#include "window/WindowTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace {

class BackupSelectionSheetTest : public StoreFixture {
protected:
    // What the sheet handed over for one journal. The order in `calls` is the order in which the
    // run reached the journals, so the tests read both order and count from it.
    struct Call {
        QString journal;
        QString destination;
        bool includeMedia;
    };
    std::vector<Call> calls;
    // Has to be set before the run reaches that journal. The fake compares it by name after
    // reporting the journal's steps, so a failing journal still moves the progress on.
    QString failingJournal;

    // Writes nothing: records the call, reports one step per entry with a short wait, and throws
    // for the journal named to fail.
    BackupSelectionSheet::Exporter fakeExporter() {
        // The coroutine reads `this` through the lambda object, so the exporter has to outlive the
        // call. The journal, destination and callback are taken by value and live in the
        // coroutine's frame, while `run` is a reference the caller must keep alive until the task
        // ends.
        return [this](std::shared_ptr<Journal> journal, QString destination, bool includeMedia,
                      JournalExporter::BackupRun& run, JournalExporter::ProgressCallback progress)
                   -> QCoro::Task<JournalExporter::BackupOutcome> {
            // Logged before the first wait, so a journal that later fails, or during which the
            // user cancels, is in the list too.
            calls.push_back({journal->name(), destination, includeMedia});
            const auto entries = journal->entries().size();
            for (std::size_t i = 0; i < entries; ++i) {
                // Waiting on a timer gives control back to the event loop between entries. That is
                // what lets a test press Esc or delete a journal while the run is under way.
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(1);
                co_await timer;
                // The count belongs to the caller's run and is not reset here. With J1 leaving it
                // at 2, the first step of J2 reports 3.
                ++run.processedCount;
                // The total is raised to at least 1, so a run whose total is still 0 does not
                // report a total of zero.
                progress(run.processedCount, std::max<qint64>(run.totalCount, 1));
            }
            // The throw comes after the steps, and the exception surfaces where the caller awaits
            // the task. Its text, "disk full", is what the sheet is expected to give as the
            // reason.
            if (journal->name() == failingJournal)
                throw std::runtime_error("disk full");
            // Only the path is filled in, and nothing exists there. An outcome with its other
            // fields empty is the one the sheet lists as "Backed up whole".
            co_return JournalExporter::BackupOutcome{destination + "/" + journal->name(), {}, {}, {}};
        };
    }
    // Gives J1, J2 and J3, with sort orders 0, 1 and 2. They hold 1, 2 and 3 live entries, and J1
    // one trashed entry more, so the counts are 2, 2 and 3. The total of 7 in the progress test
    // rests on these numbers.
    std::vector<std::shared_ptr<Journal>> threeJournals() {
        std::vector<std::shared_ptr<Journal>> journals;
        for (int i = 0; i < 3; ++i) {
            auto journal = addJournal(QStringLiteral("J%1").arg(i + 1), i);
            for (int e = 0; e <= i; ++e)
                addEntry(journal, QStringLiteral("e"));
            journals.push_back(journal);
        }
        // The trashed entry makes J1's count differ from its live entries: a sheet that passed
        // over the trash would show 1 instead of 2.
        addEntry(journals[0], QStringLiteral("trashed"))->setTrashedDate(QDateTime::currentDateTime());
        context().save();
        return journals;
    }
    // A sheet over a window of its own, with how its run ended.
    struct Presented {
        // Parent of the sheet and of the message box. The box is looked up here and not under the
        // sheet, which is hidden once the run ends.
        QWidget window;
        // Owned by `window` through Qt's parent link, so it is not deleted here.
        BackupSelectionSheet* sheet = nullptr;
        // Empty before the run ends and also after a run without failure, so it means something
        // only once `finished` is true.
        std::optional<QString> failure;
        bool finished = false;
        QMessageBox* box() { return window.findChild<QMessageBox*>(QStringLiteral("backupFailureMessage")); }
    };
    static std::unique_ptr<Presented> present(std::vector<std::shared_ptr<Journal>> journals,
                                              BackupSelectionSheet::Exporter exporter) {
        // Kept on the heap because the slot below holds a plain pointer to it: handing the
        // unique_ptr to the caller leaves the object at the same address.
        auto shown = std::make_unique<Presented>();
        shown->sheet = new BackupSelectionSheet(std::move(journals), std::move(exporter), &shown->window);
        shown->sheet->show();
        Presented* raw = shown.get();
        QObject::connect(shown->sheet, &BackupSelectionSheet::backupFinished,
                         [raw](const std::optional<QString>& reason) {
                             raw->failure = reason;
                             raw->finished = true;
                         });
        return shown;
    }
    static QPushButton* startButton(QWidget& sheet) {
        return sheet.findChild<QPushButton*>(QStringLiteral("startBackup"));
    }
    // Sends a real mouse click to the middle of the row, which toggles its tick through the list's
    // own handling. The click goes to the viewport because an item view takes its mouse input
    // there and `visualItemRect` is in viewport coordinates. The sheet has to be shown first, so
    // that the rows are laid out.
    static void clickRow(BackupSelectionSheet& sheet, int row) {
        auto* list = sheet.findChild<QListWidget*>(QStringLiteral("journalList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
};

} // namespace

TEST_F(BackupSelectionSheetTest, EveryShowTicksAllJournalsAndStartFollowsTheTicks) {
    const auto journals = threeJournals();
    BackupSelectionSheet sheet(journals, fakeExporter());
    sheet.show();
    EXPECT_EQ(sheet.selectedJournalIDs().size(), 3);
    auto* list = sheet.findChild<QListWidget*>(QStringLiteral("journalList"));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("J1"));
    // The row's entry count sits under this role. J1 has one live and one trashed entry, hence 2.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole + 3).toInt(), 2) << "trashed entries count";
    for (int row = 0; row < 3; ++row)
        clickRow(sheet, row);
    EXPECT_TRUE(sheet.selectedJournalIDs().isEmpty());
    EXPECT_FALSE(startButton(sheet)->isEnabled());
    // One tick out of three is enough to start. It also makes the next show telling: the sheet
    // goes from one ticked journal back to three, so the ticks are not kept from the last time.
    clickRow(sheet, 1);
    EXPECT_TRUE(startButton(sheet)->isEnabled());
    sheet.hide();
    sheet.show();
    EXPECT_EQ(sheet.selectedJournalIDs().size(), 3);

    // With no journals there is nothing to tick, so Start has to be disabled from the first show.
    BackupSelectionSheet none({}, fakeExporter());
    none.show();
    EXPECT_FALSE(startButton(none)->isEnabled());
}

// A journal's count comes from the store: after a restart no entry is loaded to show it, and
// entries still unsaved or in the trash count as well.
TEST_F(BackupSelectionSheetTest, RowCountsAreCountedByTheStoreWithoutLoadingEntries) {
    // The returned journals are dropped on purpose: they belong to the store as it was before the
    // reopening, and the rows are built from journals fetched afresh.
    threeJournals();
    reopenStore();
    auto journals =
        context().fetch(FetchDescriptor<Journal>(Predicate(), {SortDescriptor{QStringLiteral("sortOrder")}}));
    ASSERT_EQ(journals.size(), 3u);
    addEntry(journals[2], QStringLiteral("not saved yet"));
    // Measured after the fetch and the unsaved entry, so any growth from here on would come from
    // the sheet building its rows. J3 counts 4: three stored entries and the unsaved one.
    const qsizetype inMemory = context().identityMapSize();
    BackupSelectionSheet sheet(journals, fakeExporter());
    sheet.show();
    auto* list = sheet.findChild<QListWidget*>(QStringLiteral("journalList"));
    const int counts[] = {2, 2, 4};
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list->item(row)->data(Qt::UserRole + 3).toInt(), counts[row]) << "row " << row;
    EXPECT_EQ(context().identityMapSize(), inMemory) << "no entry was loaded to count it";
}

TEST_F(BackupSelectionSheetTest, OneBarAcrossTheRunInListOrderWithTheMediaChoiceOfTheConfirm) {
    const auto journals = threeJournals();
    QWidget window;
    auto* sheet = new BackupSelectionSheet(journals, fakeExporter(), &window);
    // Turns null if the sheet is deleted when the run ends, so the check at the end of the test
    // can accept a deleted sheet as well as a hidden one.
    QPointer<BackupSelectionSheet> guard(sheet);
    sheet->show();
    clickRow(*sheet, 0);
    clickRow(*sheet, 0); // ticked again, last: the run still goes in list order
    // What the bar shows at each step, and when the run ends.
    std::vector<std::pair<int, int>> shown;
    std::optional<std::pair<int, int>> atEnd;
    auto* caption = sheet->findChild<QLabel*>(QStringLiteral("backupCaption"));
    auto* bar = sheet->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    // Zero is left out, so that setting the bar back at the start is not taken for a step. The
    // maximum is noted with each value, because a total that grew from journal to journal would
    // show up there.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (value > 0)
            shown.emplace_back(value, bar->maximum());
    });
    QObject::connect(sheet, &BackupSelectionSheet::backupFinished,
                     [&](const std::optional<QString>& failure) {
                         EXPECT_FALSE(failure.has_value());
                         // Read inside the signal's handler, since a look after the wait could not
                         // tell a bar that was full at the end from one filled shortly afterwards.
                         atEnd = std::make_pair(bar->value(), bar->maximum());
                     });
    sheet->startBackup(QStringLiteral("/backups"));
    // `startBackup` returns while the run is still going. At this point no step has been reported
    // and the total is not yet in the caption.
    EXPECT_EQ(caption->text(), QStringLiteral("Exporting 0 of 0..."));
    sheet->findChild<QCheckBox*>(QStringLiteral("includeMedia"))->setChecked(false); // too late for this run
    ASSERT_TRUE(waitUntil([&] { return atEnd.has_value(); }));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].journal, QStringLiteral("J1"));
    EXPECT_EQ(calls[2].journal, QStringLiteral("J3"));
    // The box was unticked after the start, yet the third journal still gets media: the choice is
    // taken once for the whole run, so one backup cannot be half with media and half without.
    EXPECT_TRUE(calls[2].includeMedia);
    // 2 + 2 + 3 entries, one total for the run; the bar only goes forward (a report still on its
    // way at the end may be passed over) and is full when the run ends.
    ASSERT_FALSE(shown.empty());
    // Gaps are allowed but repeats and steps back are not: 1, 2, 4, 7 passes, while 5, 4 fails.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].second, 7) << i;
        if (i > 0) {
            EXPECT_GT(shown[i].first, shown[i - 1].first) << i;
        }
    }
    EXPECT_EQ(shown.back(), std::make_pair(7, 7));
    EXPECT_EQ(atEnd, std::make_pair(7, 7)) << "the bar is full when the run ends";
    EventLoopWait::settle(); // reports still on their way change nothing
    EXPECT_EQ(shown.back(), std::make_pair(7, 7));
    EXPECT_TRUE(!guard || !guard->isVisible()) << "the sheet closes when the run ends";
    EXPECT_FALSE(window.findChild<QMessageBox*>());
}

// J1 is backed up, J2 throws after its two steps and J3 is not begun. The report names the journal
// that failed, then the one not reached with the reason it was not, and last what is whole.
TEST_F(BackupSelectionSheetTest, TheSecondOfThreeFailingStopsTheRunAndSaysSo) {
    const auto journals = threeJournals();
    failingJournal = QStringLiteral("J2");
    auto shown = present(journals, fakeExporter());
    shown->sheet->startBackup(QStringLiteral("/backups"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->finished; }, EventLoopWait::patienceMs));
    ASSERT_EQ(calls.size(), 2u) << "the third journal is not attempted";
    EXPECT_EQ(shown->failure, QStringLiteral("disk full"));
    EXPECT_FALSE(shown->sheet->isVisible());
    QMessageBox* box = shown->box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("The backup could not be completed."));
    EXPECT_EQ(box->informativeText(), QStringLiteral("“J2” was not backed up: disk full\n"
                                                     "“J3” was not backed up: the backup stopped at “J2”.\n"
                                                     "Backed up whole: “J1”."));
}

// The real writer on a disk with no room: the first journal lacks its big photo, the second
// cannot be written at all. Both are named, each with the system's reason.
TEST_F(BackupSelectionSheetTest, ATwoJournalBackupToAFullDiskListsBothJournals) {
    const QByteArray small = "small picture";
    SampleJournal::writeMedia(QStringLiteral("small.jpeg"), small);
    // The sizes are set around the limit of 100000 bytes used below: the small picture has 13
    // bytes and fits, the big one with 300000 does not.
    SampleJournal::writeMedia(QStringLiteral("big.jpeg"), QByteArray(300000, 'b'));
    auto photos = addJournal(QStringLiteral("Photos"), 0);
    auto withPhotos = addEntry(photos, QStringLiteral("Day"));
    addAttachment(withPhotos, QStringLiteral("small.jpeg"));
    addAttachment(withPhotos, QStringLiteral("big.jpeg"));
    auto bulky = addJournal(QStringLiteral("Long"), 1);
    // 40 entries of 4000 characters make 160000 characters of text, more than the limit lets
    // through, so this journal fails as a whole and not for one media file.
    for (int i = 0; i < 40; ++i)
        addEntry(bulky, QStringLiteral("Entry"))->setBodyText(QString(4000, QLatin1Char('w')));
    context().save();

    QTemporaryDir destination;
    auto shown = present({photos, bulky}, {});
    {
        // The limit is lifted at the end of this block, before the report is read, so it weighs on
        // the backup and not on the checks after it.
        FileSizeLimit nearlyFull(100000);
        shown->sheet->startBackup(destination.path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->finished; }, EventLoopWait::patienceMs));
    }
    QMessageBox* box = shown->box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("The backup could not be completed."));
    const QString said = box->informativeText();
    // Built from the system's own text, so the check holds in whatever language the machine gives
    // its error messages.
    const QString systemReason = QString::fromLocal8Bit(std::strerror(EFBIG)); // the limit's "disk full"
    EXPECT_TRUE(
        said.contains(QStringLiteral("“Photos” is incomplete: 1 file could not be written.\n  • big.jpeg: ") +
                      systemReason))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("“Long” was not backed up: "))) << said.toStdString();
    EXPECT_TRUE(said.contains(systemReason + QLatin1Char('.'))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Unknown error"))) << said.toStdString();
    // What was written is there: the first journal with its small photo; nothing of the second.
    EXPECT_EQ(QDir(destination.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Photos Export"});
    // One file, the small picture: no cut-off piece of big.jpeg may stay behind looking like a
    // photo.
    EXPECT_EQ(QDir(destination.filePath("Photos Export/photos")).entryList(QDir::Files).size(), 1);
}

// Cancel during a run stops it at a safe point, and the result is shown: what was backed up and
// what was not. Esc and closing the window do the same, and the sheet stays until the run ends.
TEST_F(BackupSelectionSheetTest, ACancelledBackupStillReports) {
    auto shown = present(threeJournals(), fakeExporter());
    BackupSelectionSheet* sheet = shown->sheet;
    sheet->startBackup(QStringLiteral("/backups"));
    // The first journal is still under way here, because the fake waits on the event loop between
    // its entries.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible()) << "Esc during a run cancels it instead of closing the sheet";
    EXPECT_TRUE(sheet->isCancelling());
    // `close()` returns false when the widget turns the close event down. The sheet has to stay,
    // as the run it reports on has not ended.
    EXPECT_FALSE(sheet->close());
    auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("backupCaption"))->text(),
              QStringLiteral("Cancelling after the entry under way..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->finished; }, EventLoopWait::patienceMs));
    // The fake does not look for a cancel, so J1 runs through both its entries and counts as
    // whole. The sheet itself stops before J2.
    EXPECT_EQ(calls.size(), 1u) << "the journal under way ends, the others are not begun";
    EXPECT_EQ(shown->failure, QStringLiteral("The backup was cancelled."));
    QMessageBox* box = shown->box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("The backup was cancelled."));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("“J2” was not backed up: the backup was cancelled before it got to it.\n"
                             "“J3” was not backed up: the backup was cancelled before it got to it.\n"
                             "Backed up whole: “J1”."));
}

// The real writer stops inside the journal: that journal's backup is taken back whole.
TEST_F(BackupSelectionSheetTest, CancelTakesTheJournalUnderWayBack) {
    auto first = addJournal(QStringLiteral("First"), 0);
    addEntry(first, QStringLiteral("one"));
    auto second = addJournal(QStringLiteral("Second"), 1);
    // Many entries, so that the cancel lands while this journal is being written and not after it.
    for (int i = 0; i < 200; ++i)
        addEntry(second, QStringLiteral("e"));
    context().save();
    QTemporaryDir destination;
    auto shown = present({first, second}, {});
    BackupSelectionSheet* sheet = shown->sheet;
    sheet->startBackup(destination.path());
    // "First" adds one step to the progress, so at 5 the run is at least four entries into
    // "Second". Cancelling earlier could hit the gap between the journals, which gives another
    // message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->exportProgress() >= 5; }, EventLoopWait::patienceMs));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->finished; }, EventLoopWait::patienceMs));
    QMessageBox* box = shown->box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(),
              QStringLiteral(
                  "“Second” was not backed up: the backup was cancelled while it was written; nothing of "
                  "it was kept.\nBacked up whole: “First”."));
    // Hidden names are listed too, so a half-written folder left under a dot name would fail the
    // test.
    EXPECT_EQ(QDir(destination.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"First Export"});
}

// Hundreds of missing files: the box gives a count and the first few, and fits the screen; the
// details hold every one.
TEST_F(BackupSelectionSheetTest, TheIncompleteBoxShowsACountAndKeepsTheFullListInItsDetails) {
    auto journal = addJournal(QStringLiteral("Many"), 0);
    addEntry(journal, QStringLiteral("e"));
    context().save();
    QStringList missing;
    // The box names three files, so 296 missing ones leave 293 for the "and more" line.
    for (int i = 0; i < 296; ++i)
        missing << QStringLiteral("photo-%1.jpeg: No space left on device").arg(i);
    // Captures `missing` by reference, which holds because both live until the test ends. It has
    // no wait inside and returns its outcome at once.
    BackupSelectionSheet::Exporter exporter =
        [&](std::shared_ptr<Journal>, QString destination, bool, JournalExporter::BackupRun&,
            JournalExporter::ProgressCallback) -> QCoro::Task<JournalExporter::BackupOutcome> {
        co_return JournalExporter::BackupOutcome{destination + "/Many Export", missing, {}, {}};
    };
    auto shown = present({journal}, exporter);
    shown->sheet->startBackup(QStringLiteral("/backups"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->finished; }, EventLoopWait::patienceMs));
    QMessageBox* box = shown->box();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("The backup is incomplete."));
    EXPECT_EQ(box->informativeText(), QStringLiteral("“Many” is incomplete: 296 files could not be written.\n"
                                                     "  • photo-0.jpeg: No space left on device\n"
                                                     "  • photo-1.jpeg: No space left on device\n"
                                                     "  • photo-2.jpeg: No space left on device\n"
                                                     "  … and 293 more (see the details)."));
    for (const QString& file : missing)
        EXPECT_TRUE(box->detailedText().contains(file));
    box->show();
    box->adjustSize();
    EXPECT_LT(box->height(), 600) << "the box and its OK button fit on the screen";
}

// What earlier backups left is said: the files kept beside the new backup, or, when the earlier
// backup's folder was a link, that link, where it led, and that nothing there changed.
TEST_F(BackupSelectionSheetTest, TheReportSaysWhatEarlierBackupsLeftAndWhenOneWasALink) {
    // The report is built straight from outcomes, without a sheet or a run. "Trips" has kept files
    // alone, "Work" also has the place its link led to, and that last field is what changes the
    // wording.
    const auto shown = BackupSelectionSheet::report(
        {{QStringLiteral("Trips"), std::nullopt, {}, QStringLiteral("/b/Trips Export (earlier files)"), {}},
         {QStringLiteral("Work"),
          std::nullopt,
          {},
          QStringLiteral("/b/Work Export (earlier files)"),
          QStringLiteral("/mnt/disk/Work Export")}},
        false);
    ASSERT_TRUE(shown);
    // Kept files are not a failure: there is no warning, and both journals are still listed as
    // whole.
    EXPECT_FALSE(shown->warning);
    EXPECT_EQ(shown->headline, QStringLiteral("The backup is complete."));
    EXPECT_EQ(
        shown->summary,
        QStringLiteral("“Trips”: the earlier backup in its folder held files this one does not replace; they "
                       "were kept, as they were, in “/b/Trips Export (earlier files)”.\n"
                       "“Work”: its earlier backup folder was a link to “/mnt/disk/Work Export”; the new "
                       "backup is a folder in its place, the link was kept in “/b/Work Export (earlier "
                       "files)”, and nothing in “/mnt/disk/Work Export” was changed.\n"
                       "Backed up whole: “Trips”, “Work”."));
}

TEST_F(BackupSelectionSheetTest, AJournalDeletedDuringTheRunIsPassedOver) {
    const auto journals = threeJournals();
    BackupSelectionSheet sheet(journals, fakeExporter());
    sheet.show();
    bool finished = false;
    QObject::connect(&sheet, &BackupSelectionSheet::backupFinished, [&] { finished = true; });
    sheet.startBackup(QStringLiteral("/backups"));
    // Deleted while J1 is being backed up. `journals` still holds a pointer to J3, so the object
    // stays alive, and the sheet has to notice the deletion itself instead of waiting for the
    // pointer to go away.
    context().remove(journals[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, EventLoopWait::patienceMs));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].journal, QStringLiteral("J2"));
}
