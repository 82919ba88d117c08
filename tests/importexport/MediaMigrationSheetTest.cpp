/*
 * Clicks through the sheet that repairs imported entries, then checks what its labels say and what
 * the entries hold. Entries are seeded and saved through the fixture's context, and a
 * DataMigrationManager is built outside the sheet and handed to it, so a repair can go on without
 * the sheet. Runs continue on the event loop, which is why the tests wait for a button or the
 * manager before reading results. Refused writes are staged with SQLite triggers that abort the
 * statement, created only once the seed data is saved.
 */
#include "importexport/MediaMigrationSheet.h"
#include "harness/HarnessTask.h"
#include "importexport/DataMigrationManager.h"
#include "importexport/DayOneImportSheet.h"
#include "importexport/JournalCleaner.h"
#include "importexport/TagManagerModel.h"
#include "store/BulkJobQueue.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "store/Tag.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MediaMigrationSheetTest : public StoreFixture {
protected:
    // Finds a button by its object name; null when the sheet has no QPushButton called that.
    QPushButton* button(QWidget& sheet, const char* name) {
        return sheet.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Gives the label's text, or "<hidden>" both for a label that is hidden and for one that does
    // not exist. isVisibleTo() asks whether the label would show along with the sheet, so the
    // sheet itself need not be on screen.
    QString label(QWidget& sheet, const char* name) {
        auto* found = sheet.findChild<QLabel*>(QString::fromLatin1(name));
        return found && found->isVisibleTo(&sheet) ? found->text() : QStringLiteral("<hidden>");
    }
    // Clicks a clean-up's button and lets its run go on until the button is offered again.
    void runCleanUp(QWidget& sheet, const char* name) {
        // qWaitFor tests its condition before it waits, so the click must turn the button off
        // before it returns; a button still enabled ends the wait at once.
        QTest::mouseClick(button(sheet, name), Qt::LeftButton);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return button(sheet, name)->isEnabled(); }, EventLoopWait::patienceMs))
            << name;
    }
};

} // namespace

// The run belongs to the manager and the started state to the sheet: the first sheet is destroyed
// in mid-run, the run ends without it, and a second sheet on the same manager offers the button
// again.
TEST_F(MediaMigrationSheetTest, StartingTheRepairShowsItsProgressAtOnceAndANewSheetOffersTheButtonAgain) {
    auto journal = addJournal();
    // Thirty entries carry the run to its pause before the 25th and leave work for after it.
    for (int i = 0; i < 30; ++i)
        addAttachment(addEntry(journal, QStringLiteral("E%1").arg(i), QStringLiteral("Body")),
                      QStringLiteral("p.jpg"));
    context().save();
    DataMigrationManager manager;
    {
        MediaMigrationSheet sheet(context(), manager);
        sheet.show();
        EXPECT_TRUE(button(sheet, "startMediaLinkRepair")->isVisibleTo(&sheet));
        QTest::mouseClick(button(sheet, "startMediaLinkRepair"), Qt::LeftButton);
        // Nothing waits between the click and these checks, so the first stretch of the run
        // happens inside the click.
        EXPECT_FALSE(button(sheet, "startMediaLinkRepair")->isVisibleTo(&sheet));
        // The run yields before its 25th entry: the panel shows it under way.
        EXPECT_EQ(label(sheet, "repairProgressCaption"), QStringLiteral("Processing entry 25 of 30..."));
        EXPECT_EQ(label(sheet, "repairStatus"), QStringLiteral("Repairing entry 25 of 30..."));
        EXPECT_EQ(sheet.findChild<QProgressBar*>()->maximum(), 30);
    } // closing the sheet does not stop the run
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isFinished(); }, EventLoopWait::patienceMs));

    MediaMigrationSheet again(context(), manager);
    again.show();
    EXPECT_TRUE(button(again, "startMediaLinkRepair")->isVisibleTo(&again));
    // The flag is the sheet's own: the manager has a finished run behind it, yet this sheet has
    // started none.
    EXPECT_FALSE(again.hasStartedRepair());
    QTest::mouseClick(button(again, "startMediaLinkRepair"), Qt::LeftButton);
    // isFinished() was true after the first run, so this wait does its job only if it is false
    // again by the time the click returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isFinished(); }, EventLoopWait::patienceMs));
    EXPECT_EQ(label(again, "repairProgressCaption"), QStringLiteral("<hidden>"));
    EXPECT_EQ(label(again, "repairStatus"),
              QStringLiteral("Complete! All media attachments are properly linked and deduplicated."));
}

// Both clean-ups run twice: the first pass changes one entry and counts it, the second finds
// nothing left and says so instead of reporting 0 entries.
TEST_F(MediaMigrationSheetTest, TitleAndLegacyLinkButtonsShowTheirCountsAndFailures) {
    auto journal = addJournal();
    // With no title of its own, the entry takes the first line of its body without the heading
    // mark: "# Heading" gives "Heading".
    auto untitled = addEntry(journal, QString(), QStringLiteral("# Heading\nrest"));
    auto legacy = addEntry(journal, QStringLiteral("t"), QStringLiteral("dayone-moment:/video/AB12"));
    legacy->setTrashedDate(QDateTime::currentDateTime()); // trashed entries are repaired too
    context().save();
    DataMigrationManager manager;
    MediaMigrationSheet sheet(context(), manager);
    sheet.show();
    EXPECT_EQ(label(sheet, "titleFixMessage"), QStringLiteral("<hidden>"));

    runCleanUp(sheet, "fixImportTitles");
    EXPECT_EQ(label(sheet, "titleFixMessage"), QStringLiteral("Cleaned up titles for 1 entries!"));
    EXPECT_EQ(untitled->title(), QStringLiteral("Heading"));
    runCleanUp(sheet, "fixImportTitles");
    EXPECT_EQ(label(sheet, "titleFixMessage"), QStringLiteral("All entry titles are already clean."));

    runCleanUp(sheet, "repairDayOneLinks");
    EXPECT_EQ(label(sheet, "dayOneFixMessage"), QStringLiteral("Repaired Day One links in 1 entries!"));
    EXPECT_EQ(legacy->bodyText(), QStringLiteral("[Video](AB12.mov)"));
    runCleanUp(sheet, "repairDayOneLinks");
    EXPECT_EQ(label(sheet, "dayOneFixMessage"), QStringLiteral("No unmigrated Day One links found."));

    // A save that fails is a failure, not the success message.
    legacy->setBodyText(QStringLiteral("dayone-moment:/photo/CD34"));
    // Saved before the trigger exists, so that the repair's own write is the one refused.
    context().save();
    context().database().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON JournalEntry "
                                             "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    runCleanUp(sheet, "repairDayOneLinks");
    EXPECT_TRUE(label(sheet, "dayOneFixMessage").contains(QStringLiteral("disk says no")));
    EXPECT_FALSE(label(sheet, "dayOneFixMessage").startsWith(QStringLiteral("Repaired")));
    // After the refused save the entry in memory still agrees with the store: the old link, not
    // ![](CD34.jpg).
    EXPECT_EQ(legacy->bodyText(), QStringLiteral("dayone-moment:/photo/CD34"));
}

// Each clean-up is a bulk job: behind another it says what it waits for, its button is off, and it
// runs once the other has ended.
TEST_F(MediaMigrationSheetTest, ACleanUpWaitsItsTurnBehindAnotherJobAndSaysSo) {
    auto journal = addJournal();
    auto untitled = addEntry(journal, QString(), QStringLiteral("Heading\nrest"));
    // This entry has a title already, so the title fix counts only the other one, and only this
    // body holds a Day One link. Hence the 1 in both messages.
    auto legacy = addEntry(journal, QStringLiteral("t"), QStringLiteral("dayone-moment:/photo/AB12"));
    context().save();
    DataMigrationManager manager;
    MediaMigrationSheet sheet(context(), manager);
    sheet.show();
    // The name given with the turn is what the waiting messages quote: "... will start when the
    // sync from the phone has finished."
    BulkJobQueue::Turn other = context().bulkJobs().tryTake(QStringLiteral("the sync from the phone"));
    ASSERT_TRUE(other.isHeld());
    const struct {
        const char* button;
        const char* message;
        QString waiting;
        QString done;
    } cases[] = {
        {"fixImportTitles", "titleFixMessage",
         QStringLiteral("Fix Import Titles will start when the sync from the phone has finished."),
         QStringLiteral("Cleaned up titles for 1 entries!")},
        {"repairDayOneLinks", "dayOneFixMessage",
         QStringLiteral("Repair Day One Links will start when the sync from the phone has finished."),
         QStringLiteral("Repaired Day One links in 1 entries!")},
    };
    // Both clean-ups are asked for while the turn is held, so the second has to queue behind a
    // first that is itself still waiting.
    for (const auto& c : cases) {
        QTest::mouseClick(button(sheet, c.button), Qt::LeftButton);
        EXPECT_EQ(label(sheet, c.message), c.waiting);
        EXPECT_FALSE(button(sheet, c.button)->isEnabled());
    }
    EXPECT_EQ(untitled->title(), QString());
    // Giving up the turn lets the queue move; the title above was still empty because neither
    // clean-up may touch an entry before this.
    other.release();
    for (const auto& c : cases) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return button(sheet, c.button)->isEnabled(); }, EventLoopWait::patienceMs));
        EXPECT_EQ(label(sheet, c.message), c.done);
    }
    EXPECT_EQ(untitled->title(), QStringLiteral("Heading"));
    EXPECT_EQ(legacy->bodyText(), QStringLiteral("![](AB12.jpg)"));
    EXPECT_FALSE(context().bulkJobs().isBusy());
}

TEST_F(MediaMigrationSheetTest, DoneIsTheDefaultAndBothCloseButtonsDismiss) {
    DataMigrationManager manager;
    // Each name gets a new sheet, since the click dismisses the one it lands on.
    for (const char* name : {"doneButton", "closeButton"}) {
        MediaMigrationSheet sheet(context(), manager);
        sheet.show();
        auto* target = sheet.findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(target) << name;
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_FALSE(sheet.isVisible()) << name;
    }
    MediaMigrationSheet sheet(context(), manager);
    EXPECT_TRUE(button(sheet, "doneButton")->isDefault());
}

// A store that refuses the write says why in plain words in every repair and tag change, never
// the statement it ran (that goes to the console only).
TEST_F(MediaMigrationSheetTest, FailuresAreSaidInPlainWordsWithoutTheStatement) {
    auto journal = addJournal();
    // The entries give the runs below something to write: a missing title, a Day One link, and an
    // attachment with a reference in the body. A run with nothing to change would never meet a
    // trigger.
    auto untitled = addEntry(journal, QString(), QStringLiteral("# Heading\nrest"));
    addEntry(journal, QStringLiteral("t"), QStringLiteral("dayone-moment:/video/AB12"));
    addAttachment(addEntry(journal, QStringLiteral("m"), QStringLiteral("![](photo:x)")),
                  QStringLiteral("p.jpg"));
    auto tag = Tag::make(QStringLiteral("source"));
    context().insert(tag);
    context().save();
    // Makes four triggers, one for each pair of table and event, for example full_Tag_INSERT; %2
    // stands twice in the text and arg() fills both places. They come after save(), which they
    // would have refused.
    for (const char* table : {"JournalEntry", "Tag"}) {
        for (const char* when : {"UPDATE", "INSERT"})
            context().database().exec(QStringLiteral("CREATE TRIGGER full_%1_%2 BEFORE %2 ON %1 BEGIN SELECT "
                                                     "RAISE(ABORT, 'database or disk is full'); END")
                                          .arg(QLatin1String(table), QLatin1String(when)));
    }
    DataMigrationManager manager;
    MediaMigrationSheet sheet(context(), manager);
    sheet.show();
    TagManagerModel tags(context());
    QStringList tagFailures;
    QObject::connect(&tags, &TagManagerModel::saveFailed,
                     [&](const QString& reason) { tagFailures << reason; });

    struct Case {
        const char* path;
        std::function<QString()> run; // what the user is told
        QString said;
    };
    // The order counts: renaming must be the first tag change to fail and adding the second,
    // because they read tagFailures at 0 and 1. value() gives an empty string when no reason came,
    // which fails the comparison instead of reading past the end.
    const Case cases[] = {
        {"Fix Import Titles",
         [&] {
             runCleanUp(sheet, "fixImportTitles");
             return label(sheet, "titleFixMessage");
         },
         "Could not clean up the titles: database or disk is full."},
        {"Repair Day One Links",
         [&] {
             runCleanUp(sheet, "repairDayOneLinks");
             return label(sheet, "dayOneFixMessage");
         },
         "Could not repair the links: database or disk is full."},
        {"Normalize",
         [&] {
             // Called without a sheet, so the failure is the bare reason with no "Could not ..."
             // in front.
             return Harness::await(JournalCleaner::fixDayOneLinks(context())).failure.value_or(QString());
         },
         "database or disk is full."},
        {"Normalize Media Links in the import sheet: the reason stays on its options",
         [&] {
             DayOneImportSheet importSheet(context(), {}, {}, {});
             importSheet.setPauses(1, 1);
             importSheet.show();
             importSheet.normalizeMediaLinks();
             EXPECT_TRUE(
                 QTest::qWaitFor([&] { return !importSheet.isImporting(); }, EventLoopWait::patienceMs));
             return importSheet.failureText();
         },
         "Could not normalize the links: database or disk is full."},
        {"the media link repair",
         [&] {
             QTest::mouseClick(button(sheet, "startMediaLinkRepair"), Qt::LeftButton);
             // Waits for the run to stop migrating, which also covers a run that ends in failure,
             // as this one does.
             EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.isMigrating(); }, EventLoopWait::patienceMs));
             return label(sheet, "repairStatus");
         },
         "Failed to save the repaired entries: database or disk is full."},
        {"renaming a tag",
         [&] {
             tags.renameTag(tag, QStringLiteral("renamed"));
             return tagFailures.value(0);
         },
         "database or disk is full."},
        {"adding a tag",
         [&] {
             tags.addTag(QStringLiteral("trip"));
             return tagFailures.value(1);
         },
         "database or disk is full."},
    };
    // Standard output is held back from here until GetCapturedStdout(), which ends the capture and
    // returns the text; the two calls belong together.
    testing::internal::CaptureStdout();
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.said) << c.path;
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(untitled->title(), QString());
    EXPECT_EQ(tag->name(), QStringLiteral("source"));
    // The console keeps the store's own words, with the statement.
    EXPECT_TRUE(printed.contains(QStringLiteral("database or disk is full ("))) << printed.toStdString();
}
