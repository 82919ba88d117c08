/*
 * Drives the mood review through a real window and compares what it shows with entries written to
 * the store beforehand. A test adds entries with moods, calls openReview, which saves them, opens
 * the window and waits for the first load, and then clicks days and buttons or sets the state
 * directly. Loads finish later in the event loop, so a test waits for isLoading to turn false
 * before reading figures. The fixture's clock fixes today at 15 June 2026, on which the year first
 * shown and the streaks depend. The thumbnail test needs no review and works on a bare view with
 * image files of its own.
 */
#include "insights/AsyncThumbnailView.h"
#include "insights/ExpandedMonthGridCard.h"
#include "insights/MoodDistributionBar.h"
#include "insights/MoodDotReviewView.h"
#include "insights/MoodReviewState.h"
#include "insights/StatPill.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "store/LocalMediaManager.h"
#include "ui/MoodStyle.h"
#include "window/WidgetTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// The time is local, as the review sorts by local day. Noon as the default keeps an entry well
// away from midnight, so its day is not in doubt.
QDateTime noonAt(int year, int month, int day, int hour = 12) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

// Joins title and value in the order of the pills, so one comparison also catches a pill that is
// missing, extra or out of place. A year without moods, for instance, has no "Top Mood" text at
// all.
QStringList pillTexts(const MoodDotReviewView& view) {
    QStringList texts;
    for (StatPill* pill : view.statPills())
        texts << pill->title() + QStringLiteral("=") + pill->value();
    return texts;
}

// Sends a real mouse click to the middle of the day's square, so the card's own hit testing is
// part of what is tested.
void clickDay(ExpandedMonthGridCard* card, const QDate& day) {
    QTest::mouseClick(card, Qt::LeftButton, {}, card->squareRect(day).center());
}

// The clock is set after the base fixture is up but before openReview creates the window, so the
// review starts out in 2026.
class MoodReviewViewTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        clock = std::make_unique<ManualClock>(noonAt(2026, 6, 15, 18));
    }
    void TearDown() override {
        // The base fixture is torn down first, so that the clock is still there for whatever runs
        // while it closes down.
        WindowFixture::TearDown();
        clock.reset();
    }
    // Leaves the entry unsaved; openReview saves, and a test that changes a mood after that has to
    // save again before it reloads.
    std::shared_ptr<JournalEntry> addMood(const std::shared_ptr<Journal>& journal, const QString& title,
                                          const QDateTime& date, Mood mood) {
        auto entry = addEntry(journal, title, QString(), date);
        entry->setMood(mood);
        return entry;
    }
    // The window showing the mood review, its first load applied.
    MoodDotReviewView* openReview() {
        // Saved before the window opens, so that the first load finds the test's entries in the
        // store.
        context().save();
        openWindow();
        nav().setIsMoodDotReviewSelected(true);
        // Null when the window did not show the review, which is why callers assert on the result
        // before they use it.
        auto* view = window->findChild<MoodDotReviewView*>();
        if (view)
            waitUntil([&] { return !view->state()->isLoading(); });
        return view;
    }

    std::unique_ptr<ManualClock> clock;
};

} // namespace

// Entries a and b share 14 June and count as one tracked day with the mood of the noon entry: two
// days, both Good, hence a single entry in the bar. The streak is 1 although nothing is logged on
// the 15th, as a run that ended yesterday still counts.
TEST_F(MoodReviewViewTest, HeaderShowsTheYearsFiguresAndSwitchesYears) {
    auto journal = addJournal();
    addMood(journal, QStringLiteral("a"), noonAt(2026, 6, 14), Mood::good);
    addMood(journal, QStringLiteral("b"), noonAt(2026, 6, 14, 20), Mood::bad);
    addMood(journal, QStringLiteral("c"), noonAt(2026, 3, 2), Mood::good);
    addMood(journal, QStringLiteral("d"), noonAt(2025, 5, 5), Mood::terrible);
    MoodDotReviewView* view = openReview();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->shownYear(), QStringLiteral("2026"));
    EXPECT_EQ(pillTexts(*view), (QStringList{"Tracked Days=2", "Top Mood=Good", "Current Streak=1 day"}));
    EXPECT_EQ(view->distributionBar()->entries().size(), 1);

    QTest::mouseClick(view->nextYearButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->state()->isLoading(); }));
    EXPECT_EQ(view->shownYear(), QStringLiteral("2027"));
    EXPECT_EQ(pillTexts(*view), (QStringList{"Tracked Days=0", "Current Streak=0 days"}));
    EXPECT_TRUE(view->distributionBar()->entries().isEmpty());
    EXPECT_TRUE(view->distributionBar()->helpTextAt(QPoint(5, 5)).isEmpty());

    // Two steps back from 2027 with no wait between them, so the load for 2026 may still be under
    // way when 2025 is chosen. What is shown in the end has to be 2025.
    QTest::mouseClick(view->previousYearButton(), Qt::LeftButton);
    QTest::mouseClick(view->previousYearButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->state()->isLoading(); }));
    EXPECT_EQ(view->shownYear(), QStringLiteral("2025"));
    EXPECT_EQ(pillTexts(*view),
              (QStringList{"Tracked Days=1", "Top Mood=Terrible", "Current Streak=0 days"}));
}

// Weekdays play no part in the layout: the 1st always opens the first row and seven days fill a
// row. January's 31 days give four full rows and 3 squares, 28 days exactly four rows, 29 days a
// fifth row with 1 square.
TEST_F(MoodReviewViewTest, MonthCardsLayTheFirstInTheFirstColumnAndKeepFourOrFiveRows) {
    MoodDotReviewView* view = openReview();
    ASSERT_TRUE(view);
    struct Case {
        int year;
        int month;
        int rows;
        int lastRowSquares;
    };
    for (const Case& c : QList<Case>{{2026, 1, 5, 3}, {2026, 2, 4, 7}, {2024, 2, 5, 1}, {2026, 4, 5, 2}}) {
        // No wait follows, since the cards take their days from the chosen year at once and not
        // from the loaded moods.
        view->state()->setSelectedYear(c.year);
        ExpandedMonthGridCard* card = view->monthCard(c.month);
        EXPECT_EQ(card->rowCount(), c.rows) << c.year << "-" << c.month;
        const QList<QDate> days = card->days();
        // The 8th sits under the 1st, which shows a row to be seven squares wide.
        EXPECT_EQ(card->squareRect(days.front()).left(), card->squareRect(days.at(7)).left());
        EXPECT_LT(card->squareRect(days.front()).left(), card->squareRect(days.at(1)).left());
        // Counts the days whose square has the same top edge as the last day's, which is the
        // length of the last row.
        int last = 0;
        for (const QDate& day : days)
            last += card->squareRect(day).top() == card->squareRect(days.back()).top() ? 1 : 0;
        EXPECT_EQ(last, c.lastRowSquares) << c.year << "-" << c.month;
    }
}

TEST_F(MoodReviewViewTest, ClickingDaysSelectsAcrossCardsAndTheStripFollows) {
    auto journal = addJournal(QStringLiteral("Travel"));
    addMood(journal, QStringLiteral("A long day in the mountains"), noonAt(2026, 3, 2, 23), Mood::epic);
    MoodDotReviewView* view = openReview();
    ASSERT_TRUE(view);
    ExpandedMonthGridCard* march = view->monthCard(3);
    ExpandedMonthGridCard* april = view->monthCard(4);
    EXPECT_TRUE(march->helpText(QDate(2026, 3, 2)).endsWith(QStringLiteral(": Epic")));
    EXPECT_TRUE(march->helpText(QDate(2026, 3, 3)).endsWith(QStringLiteral(": No mood logged")));
    EXPECT_FALSE(view->detailStrip()->isVisible());

    clickDay(march, QDate(2026, 3, 2));
    EXPECT_EQ(view->state()->selectedDate(), QDate(2026, 3, 2));
    EXPECT_TRUE(view->detailStrip()->isVisible());
    EXPECT_EQ(view->detailTitle()->text(), QStringLiteral("A long day in the mountains"));
    EXPECT_EQ(view->detailJournal()->text(), QStringLiteral("Travel"));
    EXPECT_FALSE(view->detailThumbnail()->isVisible()); // no photo: the badge comes first

    // A day without a mood is selected all the same, with no strip.
    clickDay(april, QDate(2026, 4, 9));
    EXPECT_EQ(view->state()->selectedDate(), QDate(2026, 4, 9));
    EXPECT_FALSE(view->detailStrip()->isVisible());
    // A second click on the selected day clears the selection.
    clickDay(april, QDate(2026, 4, 9));
    EXPECT_FALSE(view->state()->selectedDate());

    // The selection survives a year change; the strip comes back with the day's year.
    clickDay(march, QDate(2026, 3, 2));
    view->state()->setSelectedYear(2025);
    ASSERT_TRUE(waitUntil([&] { return !view->state()->isLoading(); }));
    EXPECT_FALSE(view->detailStrip()->isVisible());
    view->state()->setSelectedYear(2026);
    ASSERT_TRUE(waitUntil([&] { return !view->state()->isLoading(); }));
    EXPECT_TRUE(view->detailStrip()->isVisible());
}

TEST_F(MoodReviewViewTest, ANewMapFadesTheSquaresAndTheStripsRoomOpensAndCloses) {
    auto journal = addJournal(QStringLiteral("Travel"));
    auto entry = addMood(journal, QStringLiteral("Summit"), noonAt(2026, 3, 2), Mood::epic);
    MoodDotReviewView* view = openReview();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return !view->isAnimating(); }));
    ExpandedMonthGridCard* march = view->monthCard(3);
    const QDate day(2026, 3, 2);
    EXPECT_EQ(march->squareColor(day), MoodStyle::color(Mood::epic));

    // At the swap the square still shows the old mood and moves; it ends on the new one. A
    // reload that changes nothing moves nothing.
    struct Swap {
        QColor color;
        bool moving;
    };
    // Filled from inside the signal, as the old colour can be seen only at the moment of the swap;
    // by the time a wait returns, the fade may be well on its way or over.
    QList<Swap> swaps;
    QObject::connect(view->state(), &MoodReviewState::moodMapChanged, view, [&] {
        swaps.append({march->squareColor(day), march->isAnimating()});
    });
    entry->setMood(Mood::terrible);
    context().save();
    view->state()->loadMoods();
    // Waits for the fade as well as the load, because the square has its final colour only when
    // the fade has ended.
    ASSERT_TRUE(waitUntil([&] { return !view->state()->isLoading() && !view->isAnimating(); }));
    ASSERT_FALSE(swaps.isEmpty());
    EXPECT_EQ(swaps.first().color, MoodStyle::color(Mood::epic));
    EXPECT_TRUE(swaps.first().moving);
    EXPECT_EQ(march->squareColor(day), MoodStyle::color(Mood::terrible));
    swaps.clear();
    view->state()->loadMoods();
    ASSERT_TRUE(waitUntil([&] { return !view->state()->isLoading(); }));
    // The signal comes once even for an unchanged map, so the check on the movement has a record
    // to look at.
    ASSERT_EQ(swaps.size(), 1);
    EXPECT_FALSE(swaps.first().moving);

    // The strip is there at once and its room opens to the strip's height; deselected, the strip
    // is gone at once and its room closes.
    QWidget* slot = view->detailStripSlot();
    QWidget* strip = view->detailStrip();
    clickDay(march, day);
    EXPECT_TRUE(strip->isVisible());
    // Measured straight after the click, before the event loop runs again: the room has barely
    // begun to open.
    EXPECT_LT(slot->sizeHint().height(), strip->sizeHint().height() / 2);
    EXPECT_TRUE(waitUntil([&] { return !view->isAnimating(); }));
    // The end of the animation is not enough, as the layout may give the slot its final height a
    // little later.
    EXPECT_TRUE(waitUntil([&] { return slot->height() == strip->sizeHint().height(); }))
        << slot->height() << " " << strip->sizeHint().height() << " " << strip->height();
    clickDay(march, day);
    EXPECT_FALSE(view->detailStrip()->isVisible());
    EXPECT_TRUE(slot->isVisible());
    EXPECT_TRUE(waitUntil([&] { return slot->isHidden(); }));
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(MoodReviewViewTest, OpenEntrySelectsTheJournalAndTheEntry) {
    addJournal(QStringLiteral("First"), 0);
    auto travel = addJournal(QStringLiteral("Travel"), 1);
    auto entry = addMood(travel, QStringLiteral("Rome"), noonAt(2026, 6, 1), Mood::good);
    MoodDotReviewView* view = openReview();
    ASSERT_TRUE(view);
    clickDay(view->monthCard(6), QDate(2026, 6, 1));
    QTest::mouseClick(view->openEntryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return nav().selectedEntryID() == entry->id(); }));
    EXPECT_EQ(state().selectedJournal(), travel);
    EXPECT_FALSE(nav().isMoodDotReviewSelected());
    ASSERT_TRUE(waitUntil([&] { return !window->findChild<MoodDotReviewView*>(); }));
    // Lets pending events run after the review is gone, to show that nothing arriving late
    // replaces the selected entry.
    EventLoopWait::settle();
    EXPECT_EQ(nav().selectedEntryID(), entry->id());
}

// The record names "Journal" in place of the missing one. That is a text for display only, so
// opening the entry must not change which journal is selected.
TEST_F(MoodReviewViewTest, OpenEntryOfAnEntryWithoutJournalKeepsTheSelectedJournal) {
    auto loose =
        JournalEntry::make(QStringLiteral("Loose"), QString(), noonAt(2026, 6, 2), std::nullopt, nullptr);
    loose->setMood(Mood::mid);
    context().insert(loose);
    MoodDotReviewView* view = openReview();
    ASSERT_TRUE(view);
    const auto before = state().selectedJournal();
    DayMoodDTO record = view->state()->moodMap().value(QDate(2026, 6, 2));
    EXPECT_EQ(record.journalName, QStringLiteral("Journal"));
    view->openEntry(record);
    ASSERT_TRUE(waitUntil([&] { return nav().selectedEntryID() == loose->id(); }));
    EXPECT_EQ(state().selectedJournal(), before);
    EXPECT_FALSE(nav().isMoodDotReviewSelected());
}

// Shares are cut off and not rounded: 2 of 3 days is 66.7 percent and reads 66%, so the figures
// may add up to less than 100. Epic comes before Bad although it has fewer days, so the segments
// are not ordered by size.
TEST_F(MoodReviewViewTest, DistributionBarSegmentsCarryTheirShares) {
    auto journal = addJournal();
    addMood(journal, QStringLiteral("a"), noonAt(2026, 1, 1), Mood::epic);
    addMood(journal, QStringLiteral("b"), noonAt(2026, 1, 2), Mood::bad);
    addMood(journal, QStringLiteral("c"), noonAt(2026, 1, 3), Mood::bad);
    MoodDotReviewView* view = openReview();
    ASSERT_TRUE(view);
    MoodDistributionBar* bar = view->distributionBar();
    const auto rects = bar->segmentRects();
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(bar->helpTextAt(rects.at(0).center().toPoint()), QStringLiteral("Epic: 1 day (33%)"));
    EXPECT_EQ(bar->helpTextAt(rects.at(1).center().toPoint()), QStringLiteral("Bad: 2 days (66%)"));
}

TEST_F(MoodReviewViewTest, ThumbnailLoadsThePhotoShowsThePlaceholderForAMissingFileAndDropsStaleLoads) {
    // The name "x" serves only to find the media folder; no such file is needed. The folder is
    // created first because QImage::save does not create one.
    const QString media = LocalMediaManager::shared().resolveMediaURL(QStringLiteral("x"));
    QDir().mkpath(QFileInfo(media).absolutePath());
    QImage red(64, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QFileInfo(media).absolutePath() + QStringLiteral("/red.png")));
    QImage blue(32, 32, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(QFileInfo(media).absolutePath() + QStringLiteral("/blue.png")));

    AsyncThumbnailView view;
    view.setFilename(QStringLiteral("missing.jpg"));
    WidgetTestHelpers::settle();
    EXPECT_TRUE(view.thumbnail().isNull());

    // The red load is overtaken by the blue one before it can land.
    view.setFilename(QStringLiteral("red.png"));
    view.setFilename(QStringLiteral("blue.png"));
    WidgetTestHelpers::settle();
    ASSERT_FALSE(view.thumbnail().isNull());
    EXPECT_EQ(view.thumbnail().pixelColor(0, 0), QColor(Qt::blue));

    // A later missing file, or a file that is no image, shows the placeholder, not the
    // picture of the file before.
    view.setFilename(QStringLiteral("gone.png"));
    WidgetTestHelpers::settle();
    EXPECT_TRUE(view.thumbnail().isNull());
    // Loads a picture again, so that the file that is no image has something to clear.
    view.setFilename(QStringLiteral("blue.png"));
    WidgetTestHelpers::settle();
    ASSERT_FALSE(view.thumbnail().isNull());
    QFile notAnImage(QFileInfo(media).absolutePath() + QStringLiteral("/text.png"));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    notAnImage.write("just words");
    notAnImage.close();
    view.setFilename(QStringLiteral("text.png"));
    WidgetTestHelpers::settle();
    EXPECT_TRUE(view.thumbnail().isNull());

    // A view that goes away with a load under way is never reached by it.
    auto* doomed = new AsyncThumbnailView;
    doomed->setFilename(QStringLiteral("red.png"));
    delete doomed;
    WidgetTestHelpers::settle();
}

TEST_F(MoodReviewViewTest, TheStripShowsThePlaceholderAfterADayWhosePhotoIsMissing) {
    auto journal = addJournal();
    auto withPhoto = addMood(journal, QStringLiteral("Photo day"), noonAt(2026, 3, 2), Mood::good);
    addAttachment(withPhoto, QStringLiteral("red.png"));
    auto missing = addMood(journal, QStringLiteral("Lost photo"), noonAt(2026, 3, 3), Mood::mid);
    // No lost.png is written below, so this attachment names a file that does not exist.
    addAttachment(missing, QStringLiteral("lost.png"));
    const QString media = LocalMediaManager::shared().resolveMediaURL(QStringLiteral("x"));
    QDir().mkpath(QFileInfo(media).absolutePath());
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QFileInfo(media).absolutePath() + QStringLiteral("/red.png")));
    MoodDotReviewView* view = openReview();
    ASSERT_TRUE(view);
    ExpandedMonthGridCard* march = view->monthCard(3);
    AsyncThumbnailView* thumbnail = view->detailThumbnail();

    clickDay(march, QDate(2026, 3, 2));
    ASSERT_TRUE(waitUntil([&] { return !thumbnail->thumbnail().isNull(); }));
    EXPECT_EQ(thumbnail->thumbnail().pixelColor(0, 0), QColor(Qt::red));

    // Set up before the click so that the signal cannot be missed. The thumbnail being null would
    // not do as a sign, since it could also mean that the load is still running.
    QSignalSpy finished(thumbnail, &AsyncThumbnailView::loadFinished);
    clickDay(march, QDate(2026, 3, 3));
    // The title changes with the click, without waiting for the photo.
    EXPECT_EQ(view->detailTitle()->text(), QStringLiteral("Lost photo"));
    ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
    EXPECT_TRUE(thumbnail->isVisible());
    EXPECT_TRUE(thumbnail->thumbnail().isNull());
    // What the user sees: the plain placeholder, no red.
    const QImage shown = thumbnail->grab().toImage();
    EXPECT_NE(shown.pixelColor(shown.rect().center()), QColor(Qt::red));
}

// A store that cannot be read is said as such, never shown as a year without moods.
TEST_F(MoodReviewViewTest, AFailedReadIsSaidInPlaceOfTheFigures) {
    addMood(addJournal(), QStringLiteral("Good day"), noonAt(2026, 6, 1), Mood::good);
    // Saved before the table is renamed, so that the save in openReview has nothing left to write
    // and only the reading fails.
    context().save();
    context().query(QStringLiteral("ALTER TABLE Attachment RENAME TO Gone"));
    // Keeps what the failed load prints out of the test's own output; the captured text is
    // dropped.
    testing::internal::CaptureStdout();
    MoodDotReviewView* view = openReview();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(view);
    auto* failure = view->findChild<QLabel*>(QStringLiteral("moodReviewFailure"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_TRUE(failure->text().startsWith(QStringLiteral("The moods of 2026 could not be read: ")))
        << failure->text().toStdString();
    // The pills still exist after a failed load but are hidden, so no zero is shown as if it had
    // been counted.
    for (StatPill* pill : view->statPills())
        EXPECT_FALSE(pill->isVisible()) << pill->title().toStdString();

    // With the table back under its name, a plain reload is enough to recover: the same label
    // hides and the figures return.
    context().query(QStringLiteral("ALTER TABLE Gone RENAME TO Attachment"));
    view->state()->loadMoods();
    waitUntil([&] { return !view->state()->isLoading(); });
    EXPECT_FALSE(failure->isVisible());
    EXPECT_EQ(pillTexts(*view).first(), QStringLiteral("Tracked Days=1"));
}
