/*
 * Opens the statistics sheet over a store filled by the test and checks which page it shows:
 * progress, figures, nothing to show, or failure. The sheet starts loading when it opens, and the
 * tests wait for loadFinished before they look at the outcome. Widgets are found by object name
 * and their titles read from properties, so those names are part of what the tests rely on. Sheets
 * delete themselves on closing, which is why tests that close one hold it in a QPointer. Entries
 * have to be saved before the sheet opens, since its figures are read from the store.
 */
#include "insights/JournalStatsSheet.h"
#include "store/SqliteDatabase.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace {

class JournalStatsSheetTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // Fixes the grouping of large numbers, so 12345 reads "12,345" on any machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        host = std::make_unique<QWidget>();
        host->resize(800, 800);
        host->show();
    }
    // The host goes first, taking any sheet still open on it along, and the store only after that;
    // in the other order a sheet could outlive the store it reads from.
    void TearDown() override {
        host.reset();
        WidgetTestHelpers::settle();
        QLocale::setDefault(QLocale::system());
        StoreFixture::TearDown();
    }

    // Returns while the load is still running, so the caller can see the sheet before its figures
    // arrive. The sheet is its own owner: once closed it is deleted, and the plain pointer is no
    // longer valid.
    JournalStatsSheet* openSheet() {
        auto* sheet = new JournalStatsSheet(context(), host.get());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        return sheet;
    }
    // The page now on show. It relies on the sheet having a stacked widget, as there is no check
    // for null.
    static QWidget* middle(JournalStatsSheet* sheet) {
        return sheet->findChild<QStackedWidget*>()->currentWidget();
    }
    // Joins title and value, as in "Total Entries: 4", so that a single list comparison covers the
    // tiles, their order and their figures.
    static QStringList tileValues(JournalStatsSheet* sheet) {
        QStringList values;
        for (auto* tile : sheet->findChildren<QWidget*>(QStringLiteral("statTile")))
            values << tile->property("tileTitle").toString() + QStringLiteral(": ") +
                          tile->findChild<QLabel*>(QStringLiteral("tileValue"))->text();
        return values;
    }

    std::unique_ptr<QWidget> host;
};

} // namespace

TEST_F(JournalStatsSheetTest, ShowsTheSpinnerUntilTheFiguresArriveThenThePage) {
    auto journal = addJournal();
    const QDateTime today = QDateTime::currentDateTime();
    // Today and the two days before it, which makes both streaks three days. Each entry gets a
    // photo and today's a video too, four attachments together.
    for (int i = 0; i < 3; ++i) {
        auto entry =
            addEntry(journal, QStringLiteral("E"), QStringLiteral("one two three four"), today.addDays(-i));
        addAttachment(entry, QStringLiteral("p%1.jpg").arg(i));
        if (i == 0)
            addAttachment(entry, QStringLiteral("v.mov"), AttachmentType::video);
    }
    // Brings the words to 3 x 4 + 12333 = 12345, enough to need grouping. Lying a year back, it
    // adds to the totals without touching the streak.
    auto big = addEntry(journal, QStringLiteral("Big"), QString(QStringLiteral("word ")).repeated(12333),
                        today.addYears(-1));
    context().save();

    auto* sheet = openSheet();
    EXPECT_EQ(sheet->size(), QSize(580, 620));
    // From the first frame, before any figures.
    EXPECT_TRUE(sheet->isCalculating());
    EXPECT_EQ(middle(sheet)->objectName(), QStringLiteral("statsProgress"));
    EXPECT_TRUE(sheet->findChild<QLabel*>() != nullptr);

    // The sheet is still calculating at this point, so the signal is yet to come and the spy will
    // catch it.
    QSignalSpy finished(sheet, &JournalStatsSheet::loadFinished);
    ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
    EXPECT_FALSE(sheet->isCalculating());
    EXPECT_EQ(middle(sheet)->objectName(), QStringLiteral("statsPage"));
    // The average is 12345 / 4 = 3086.25, shown as a whole number and, unlike the total, without a
    // separator.
    EXPECT_EQ(
        tileValues(sheet),
        (QStringList{QStringLiteral("Total Entries: 4"),
                     QStringLiteral("Total Words: 12,345"), // grouped
                     QStringLiteral("Avg Words / Entry: 3086"), QStringLiteral("Current Streak: 3 days"),
                     QStringLiteral("Longest Streak: 3 days"), QStringLiteral("Photos & Videos: 4")}));
    QStringList cards;
    for (auto* card : sheet->findChildren<QWidget*>(QStringLiteral("statsCard")))
        cards << card->property("cardHeading").toString();
    // No tags: no "Top Tags" card; the habits are always there.
    EXPECT_EQ(cards, (QStringList{QStringLiteral("Writing Habits"), QStringLiteral("Entries by Year")}));
    Q_UNUSED(big);
}

TEST_F(JournalStatsSheetTest, TagChipsShowNamesAsPlainText) {
    auto entry = addEntry(addJournal(), QStringLiteral("E"), QStringLiteral("x"));
    // A name that is also valid markup. A label left to detect the format itself would show it as
    // bold text and lose the brackets.
    entry->addTag(Tag::findOrCreate(context(), QStringLiteral("<b>bold</b>")));
    context().save();

    auto* sheet = openSheet();
    QSignalSpy finished(sheet, &JournalStatsSheet::loadFinished);
    ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
    auto* chipName = sheet->findChild<QLabel*>(QStringLiteral("chipName"));
    ASSERT_TRUE(chipName);
    EXPECT_EQ(chipName->text(), QStringLiteral("#<b>bold</b>"));
    // The text alone would be the same under any format; this is what keeps the label from
    // interpreting it.
    EXPECT_EQ(chipName->textFormat(), Qt::PlainText);
}

// Nothing is added to the store, so every load comes back without figures. Each way out gets a
// sheet of its own, because closing deletes the one before.
TEST_F(JournalStatsSheetTest, AnEmptyLibraryShowsNothingAndEveryWayOutCloses) {
    struct Case {
        const char* name;
        std::function<void(JournalStatsSheet*)> close;
    };
    const Case cases[] = {
        {"Done",
         [](JournalStatsSheet* s) {
             QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("doneButton")), Qt::LeftButton);
         }},
        {"close button",
         [](JournalStatsSheet* s) {
             QTest::mouseClick(s->findChild<QToolButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
         }},
        {"Return", [](JournalStatsSheet* s) { QTest::keyClick(s, Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Turns null when the sheet is deleted, which is how the test notices that it has gone.
        QPointer<JournalStatsSheet> sheet = openSheet();
        QSignalSpy finished(sheet.data(), &JournalStatsSheet::loadFinished);
        ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
        EXPECT_FALSE(sheet->isCalculating());
        EXPECT_FALSE(sheet->stats());
        EXPECT_EQ(middle(sheet)->objectName(), QStringLiteral("statsEmpty"));
        c.close(sheet);
        // Deletion on close is deferred to the event loop, so the pointer is polled instead of
        // read straight after the click.
        EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    }
}

// A store that cannot be read is said as such, never shown as an empty library, and not with the
// figures of an earlier load as if they were current.
TEST_F(JournalStatsSheetTest, AFailedReadIsSaidInTheSheet) {
    auto entry = addEntry(addJournal(), QStringLiteral("E"), QStringLiteral("x"));
    entry->addTag(Tag::findOrCreate(context(), QStringLiteral("t")));
    context().save();
    auto* sheet = openSheet();
    QSignalSpy finished(sheet, &JournalStatsSheet::loadFinished);
    ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
    // The page with figures has to be up first; otherwise the later check could not tell that a
    // failure replaces them.
    EXPECT_EQ(middle(sheet)->objectName(), QStringLiteral("statsPage"));
    EXPECT_FALSE(sheet->loadFailure());

    // Takes away one table the figures need while the entries themselves remain, so the next load
    // fails partway instead of finding an empty library.
    context().database().exec(QStringLiteral("DROP TABLE JournalEntry_tags"));
    sheet->loadStats();
    // wait() counts signals from now on, so this one waits for the second load although the spy
    // already holds the first.
    ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
    EXPECT_FALSE(sheet->isCalculating());
    ASSERT_TRUE(sheet->loadFailure());
    EXPECT_EQ(middle(sheet)->objectName(), QStringLiteral("statsFailure"));
    EXPECT_TRUE(middle(sheet)->isVisible());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("statsFailureTitle"))->text(),
              QStringLiteral("The statistics could not be read"));
    const QString reason = sheet->findChild<QLabel*>(QStringLiteral("statsFailureReason"))->text();
    EXPECT_EQ(reason, QStringLiteral("The store could not be read: ") + *sheet->loadFailure());
    // Without this the comparison above would also pass with an empty reason, leaving the user a
    // sentence with no ending.
    EXPECT_FALSE(sheet->loadFailure()->isEmpty());
}

TEST_F(JournalStatsSheetTest, AFigureArrivingAfterTheSheetClosedIsDropped) {
    addEntry(addJournal(), QStringLiteral("E"), QStringLiteral("x"));
    context().save();
    QPointer<JournalStatsSheet> sheet = openSheet();
    // Closed before the event loop has run again, so the load's result has not been delivered yet.
    sheet->close(); // before the worker is done
    // Runs the deferred deletion. From here a late result finds no sheet, and the test shows that
    // this does no harm.
    WidgetTestHelpers::settle();
    EXPECT_TRUE(sheet.isNull());
}
