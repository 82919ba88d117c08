#include "insights/JournalStatsView.h"
#include "insights/JournalIconPicker.h"
#include "insights/JournalStatistics.h"
#include "insights/StatCardView.h"
#include "insights/TagCloudView.h"
#include "navigation/MainWindowState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/CountText.h"
#include "platform/DateStyle.h"
#include "platform/LocalDayWatch.h"
#include "platform/Popover.h"
#include "platform/WrapAnywhereLabel.h"
#include "store/SqliteDatabase.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"

#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

namespace {

class JournalStatsViewTest : public StoreFixture {
protected:
    void TearDown() override {
        page.reset();
        window.reset();
        WidgetTestHelpers::settle();
        StoreFixture::TearDown();
    }
    void openPage(const std::shared_ptr<Journal>& journal, EntryListRows rows = {}) {
        window = std::make_unique<MainWindowState>(context());
        page = std::make_unique<JournalStatsView>(journal, std::move(rows), window.get());
        page->resize(700, 800);
        QSignalSpy computed(page.get(), &JournalStatsView::statsComputed);
        page->show();
        ASSERT_TRUE(computed.wait(EventLoopWait::patienceMs));
    }
    QStringList tiles() const {
        QStringList values;
        for (auto* tile : page->findChildren<StatCardView*>())
            values << tile->title() + QStringLiteral(": ") + tile->value();
        return values;
    }
    static EntryListDTORef row(const QDateTime& date, qint64 words, QStringList tags = {}) {
        auto dto = std::make_shared<EntryListDTO>();
        dto->uuid = QUuid::createUuid();
        dto->creationDate = date;
        dto->wordCount = words;
        dto->attachmentCount = 1;
        dto->tagNames = std::move(tags);
        return dto;
    }

    // What the page shows of the rows: the header's line and the six tiles.
    QStringList shown() const {
        QStringList out;
        auto* badge = page->findChild<QWidget*>(QStringLiteral("dateRangeBadge"));
        auto* created = page->findChild<QLabel*>(QStringLiteral("createdText"));
        out << (badge->isVisibleTo(page.get())
                    ? QStringLiteral("range: ") +
                          page->findChild<QLabel*>(QStringLiteral("dateRangeText"))->text()
                : created->isVisibleTo(page.get()) ? created->text()
                                                   : QStringLiteral("no line"));
        return out + tiles();
    }
    // What the page shows for these rows once their figures are found; nullopt: not known.
    QStringList expected(const std::optional<EntryListRows>& rows,
                         const std::shared_ptr<Journal>& journal) const {
        const QString unknown = QStringLiteral("\u2014");
        if (!rows) {
            return {QStringLiteral("no line"),    "Total Entries: " + unknown, "Current Streak: " + unknown,
                    "Longest Streak: " + unknown, "Total Words: " + unknown,   "Photos Attached: " + unknown,
                    "Latest Entry: " + unknown};
        }
        const auto figures =
            JournalStatistics::calculateStats(JournalStatistics::snapshotsOf(*rows), Clock::now());
        const auto range = JournalStatistics::dateRangeText(*rows);
        return {range ? QStringLiteral("range: ") + *range
                      : QStringLiteral("Created ") +
                            DateStyle::abbreviated(journal->creationDate().toLocalTime().date()),
                QStringLiteral("Total Entries: %1").arg(rows->size()),
                "Current Streak: " +
                    countText(figures.currentStreak, QStringLiteral("day"), QStringLiteral("days")),
                "Longest Streak: " +
                    countText(figures.longestStreak, QStringLiteral("day"), QStringLiteral("days")),
                QStringLiteral("Total Words: %1").arg(figures.totalWords),
                QStringLiteral("Photos Attached: %1").arg(figures.totalPhotos),
                "Latest Entry: " +
                    (rows->isEmpty()
                         ? QStringLiteral("None")
                         : DateStyle::abbreviated(rows->constFirst()->creationDate.toLocalTime().date()))};
    }
    // Every figure shown is the one of `rows`, or not known yet.
    void expectFiguresOf(const std::optional<EntryListRows>& rows, const std::shared_ptr<Journal>& journal) {
        const QStringList now = shown();
        const QStringList of = expected(rows, journal);
        const QStringList unknown = expected(std::nullopt, journal);
        ASSERT_EQ(now.size(), of.size());
        for (int i = 0; i < now.size(); ++i)
            EXPECT_TRUE(now[i] == of[i] || now[i] == unknown[i])
                << now[i].toStdString() << " is not " << of[i].toStdString();
    }

    std::unique_ptr<MainWindowState> window;
    std::unique_ptr<JournalStatsView> page;
};

} // namespace

TEST_F(JournalStatsViewTest, AJournalWithoutRowsShowsZerosNoneAndItsCreationDate) {
    auto journal = Journal::make(QStringLiteral("<i>Empty</i>"), QStringLiteral("#FF9500"), std::nullopt, 0);
    context().insert(journal);
    context().save();
    openPage(journal);
    EXPECT_EQ(tiles(), (QStringList{"Total Entries: 0", "Current Streak: 0 days", "Longest Streak: 0 days",
                                    "Total Words: 0", "Photos Attached: 0", "Latest Entry: None"}));
    auto* name = page->findChild<QLabel*>(QStringLiteral("statsJournalName"));
    EXPECT_EQ(name->text(), QStringLiteral("<i>Empty</i>"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("createdText"))->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("createdText"))->text(),
              QStringLiteral("Created ") +
                  DateStyle::abbreviated(journal->creationDate().toLocalTime().date()));
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("dateRangeBadge"))->isVisible());
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("topTagsPanel"))->isVisible());
}

TEST_F(JournalStatsViewTest, NewRowsReplaceTheFiguresAndOlderFiguresNeverLandLater) {
    auto journal = addJournal();
    context().save();
    const QDateTime now = QDateTime::currentDateTime();
    openPage(journal, {row(now, 1500, {"walk"})});
    EXPECT_TRUE(tiles().contains(QStringLiteral("Total Words: 1500"))); // no grouping
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("topTagsPanel"))->isVisible());

    // Two changes of a few rows in a row: each one's figures show with its rows, and nothing of
    // the first lands after the second.
    QSignalSpy computed(page.get(), &JournalStatsView::statsComputed);
    page->setDtos({row(now, 10), row(now.addDays(-1), 20)});
    EXPECT_EQ(page->figures().totalWords, 30);
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("topTagsPanel"))->isVisible());
    page->setDtos({row(now, 7, {"a", "b"})});
    EXPECT_EQ(computed.count(), 2);
    EXPECT_EQ(page->figures(), JournalStatistics::calculateStats(JournalStatistics::snapshotsOf(page->dtos()),
                                                                 QDateTime::currentDateTime()));
    BackgroundWork::pool()->waitForDone();
    WidgetTestHelpers::settle();
    EXPECT_EQ(computed.count(), 2);
    EXPECT_EQ(page->figures().totalWords, 7);
    EXPECT_EQ(page->findChild<TagCloudView*>()->pills().size(), 2);
    EXPECT_TRUE(tiles().contains(QStringLiteral("Total Entries: 1")));
}

// The rows a page shows are the list the entry column and the journal cache hold too: showing
// them (count, newest date, date range) reads that list and never copies it, and the range,
// found with the other figures, replaces the creation date.
TEST_F(JournalStatsViewTest, ShowingRowsSharesTheirListAndShowsTheirDateRange) {
    auto journal = addJournal();
    context().save();
    const QDateTime newest(QDate(2024, 11, 20), QTime(9, 0), QTimeZone::utc());
    const EntryListRows rows{row(newest, 10), row(newest.addDays(-3), 20), row(newest.addYears(-3), 5)};
    openPage(journal, rows);
    EXPECT_EQ(page->dtos().constData(), rows.constData());
    EXPECT_TRUE(tiles().contains(QStringLiteral("Total Entries: 3")));
    EXPECT_TRUE(tiles().contains(QStringLiteral("Latest Entry: ") +
                                 DateStyle::abbreviated(newest.toLocalTime().date())));
    auto* range = page->findChild<QLabel*>(QStringLiteral("dateRangeText"));
    EXPECT_EQ(range->text(), JournalStatistics::dateRangeText(rows).value_or(QString()));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("dateRangeBadge"))->isVisible());
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("createdText"))->isVisible());

    const EntryListRows fewer{rows.at(1)};
    QSignalSpy computed(page.get(), &JournalStatsView::statsComputed);
    page->setDtos(fewer);
    EXPECT_EQ(page->dtos().constData(), fewer.constData());
    EXPECT_EQ(computed.count(), 1); // two rows fewer: followed at once
    EXPECT_EQ(range->text(), JournalStatistics::dateRangeText(fewer).value_or(QString()));
    EXPECT_TRUE(tiles().contains(QStringLiteral("Total Entries: 1")));
}

// Twenty tags of assorted lengths, in a window that is made wider and wider: the whole cloud
// is shown at every width (no row cut off under the panel's edge), and the page scrolls no
// further than its content.
TEST_F(JournalStatsViewTest, EveryTopTagShowsAtEveryWidthWithNoEmptyRoomBelow) {
    auto journal = addJournal();
    context().save();
    const QDateTime now = QDateTime::currentDateTime();
    EntryListRows rows;
    for (int tag = 0; tag < 20; ++tag) {
        const QString name = QStringLiteral("topic%1").arg(tag) + QString(tag % 7, QLatin1Char('s'));
        for (int use = 0; use <= tag % 4; ++use)
            rows.push_back(row(now.addDays(-(tag * 4 + use)), 10, {name}));
    }
    openPage(journal, rows);
    ASSERT_EQ(page->figures().topTags.size(), 20u);
    auto* scroll = page->findChild<QScrollArea*>();
    auto* panel = page->findChild<QWidget*>(QStringLiteral("topTagsPanel"));
    auto* cloud = page->findChild<TagCloudView*>();
    for (const int width : {800, 1400, 1920}) {
        SCOPED_TRACE(width);
        page->resize(width, 1000);
        WidgetTestHelpers::settle();
        const QList<TagPillView*> pills = cloud->pills();
        ASSERT_EQ(pills.size(), 20);
        EXPECT_TRUE(panel->rect().contains(cloud->geometry()));
        for (TagPillView* pill : pills) {
            EXPECT_TRUE(pill->isVisible());
            EXPECT_TRUE(cloud->rect().contains(pill->geometry())) << pill->name().toStdString();
        }
        // Below the panel: its 40-point margin, no more (the page fits this window).
        const int contentBottom = panel->geometry().bottom() + 1 + 40;
        EXPECT_LE(contentBottom, scroll->viewport()->height());
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    }
    // A window too low for the page scrolls exactly to the panel's margin.
    page->resize(800, 500);
    WidgetTestHelpers::settle();
    EXPECT_EQ(scroll->widget()->height(), panel->geometry().bottom() + 1 + 40);
}

// A name of 500 characters, with and without spaces: the title wraps and then elides, and the
// page stays as wide as its window with every tile on screen.
TEST_F(JournalStatsViewTest, AVeryLongNameWrapsAndElidesWithinThePage) {
    const QString names[] = {QString(500, QLatin1Char('W')), QStringLiteral("Long name ").repeated(50)};
    for (const QString& longName : names) {
        page.reset();
        auto journal = addJournal(longName);
        context().save();
        openPage(journal, {row(QDateTime::currentDateTime(), 10, {"tag"})});
        page->resize(800, 900);
        WidgetTestHelpers::settle();
        auto* scroll = page->findChild<QScrollArea*>();
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        auto* name = page->findChild<WrapAnywhereLabel*>(QStringLiteral("statsJournalName"));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), longName);
        EXPECT_LE(name->width(), page->width());
        const QStringList lines = name->shownLines(name->contentsRect().width());
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
        for (auto* tile : page->findChildren<StatCardView*>()) {
            const QRect shown(tile->mapTo(page.get(), QPoint(0, 0)), tile->size());
            EXPECT_TRUE(page->rect().contains(shown)) << tile->title().toStdString();
        }
    }
}

TEST_F(JournalStatsViewTest, ChoosingAnIconSavesItAtOnceAndClosesThePicker) {
    auto journal = Journal::make(QStringLiteral("Travel"), QStringLiteral("#34C759"),
                                 QStringLiteral("../../not-a-symbol"), 0);
    context().insert(journal);
    context().save();
    openPage(journal);
    QSignalSpy edited(window.get(), &MainWindowState::journalEdited);

    QTest::mouseClick(page->iconButton(), Qt::LeftButton);
    ASSERT_TRUE(page->isShowingIconPicker());
    auto* picker = page->iconPicker()->findChild<JournalIconPicker*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->highlightedIcon(), QString()); // a name outside the list highlights nothing

    QTest::mouseClick(picker->cell(QStringLiteral("bicycle")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !page->isShowingIconPicker(); }));
    EXPECT_EQ(journal->iconName(), QStringLiteral("bicycle"));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(edited.count(), 1); // the sidebar follows the window's journal edits
    const auto stored = context().query(QStringLiteral("SELECT iconName FROM Journal"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().value(0).toString(), QStringLiteral("bicycle"));

    // Opened again, the current icon is highlighted; closing without a choice changes nothing.
    QTest::mouseClick(page->iconButton(), Qt::LeftButton);
    ASSERT_TRUE(page->isShowingIconPicker());
    EXPECT_EQ(page->iconPicker()->findChild<JournalIconPicker*>()->highlightedIcon(),
              QStringLiteral("bicycle"));
    page->iconPicker()->close();
    EXPECT_TRUE(waitUntil([&] { return !page->isShowingIconPicker(); }));
    EXPECT_EQ(journal->iconName(), QStringLiteral("bicycle"));
}

// A store that takes no writes (a full disk, a read-only folder): the choice is said to have
// failed where the user is, and the page and the picker show the icon the store holds.
TEST_F(JournalStatsViewTest, AnIconTheStoreRefusesIsSaidAndTheStoredOneStaysShown) {
    auto journal =
        Journal::make(QStringLiteral("Travel"), QStringLiteral("#34C759"), QStringLiteral("bicycle"), 0);
    context().insert(journal);
    context().save();
    openPage(journal);
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));

    QTest::mouseClick(page->iconButton(), Qt::LeftButton);
    auto* picker = page->iconPicker()->findChild<JournalIconPicker*>();
    ASSERT_TRUE(picker);
    QTest::mouseClick(picker->cell(QStringLiteral("leaf.fill")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !page->isShowingIconPicker(); }));
    auto* alert = page->window()->findChild<QMessageBox*>(QStringLiteral("saveFailureAlert"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("The journal's icon could not be saved: ")))
        << alert->text().toStdString();
    alert->close();
    EXPECT_EQ(journal->iconName(), QStringLiteral("bicycle"));
    EXPECT_FALSE(context().hasChanges()); // no later save stores the refused icon

    QTest::mouseClick(page->iconButton(), Qt::LeftButton);
    ASSERT_TRUE(page->isShowingIconPicker());
    EXPECT_EQ(page->iconPicker()->findChild<JournalIconPicker*>()->highlightedIcon(),
              QStringLiteral("bicycle"));
    page->iconPicker()->close();
    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
}

// Each step of a switch from a small journal to a large one, of new rows for the journal shown,
// and of rows not read yet: every figure on the page is one of the same rows, or shown as not
// known; never the figure of another journal or of the rows before.
TEST_F(JournalStatsViewTest, EveryFigureShownBelongsToTheSameRowsAtEachStep) {
    auto small = addJournal(QStringLiteral("Small"));
    auto large = addJournal(QStringLiteral("Large"), 1);
    context().save();
    const QDateTime now = QDateTime::currentDateTime();
    EntryListRows smallRows;
    for (int i = 0; i < 11; ++i)
        smallRows.push_back(row(now.addDays(-i), 3, {"small"}));
    EntryListRows largeRows;
    for (int i = 0; i < 3000; ++i)
        largeRows.push_back(row(now.addDays(-400 - i), 7, {"large"}));
    openPage(small, smallRows);
    expectFiguresOf(smallRows, small);
    EXPECT_EQ(shown(), expected(smallRows, small)); // all found

    // Another journal whose rows are not read yet: its name, and nothing of the small journal.
    QSignalSpy computed(page.get(), &JournalStatsView::statsComputed);
    page->setJournal(large);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("statsJournalName"))->text(), QStringLiteral("Large"));
    EXPECT_EQ(shown(), expected(std::nullopt, large));
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("topTagsPanel"))->isVisibleTo(page.get()));
    // Read, not empty: a count of zero would be false.
    page->setDtos(std::nullopt);
    EXPECT_EQ(shown(), expected(std::nullopt, large));

    // Its rows arrive: what they say at a glance at once, the rest when found, all of them.
    page->setDtos(largeRows);
    expectFiguresOf(largeRows, large);
    EXPECT_TRUE(shown().contains(QStringLiteral("Total Entries: 3000")));
    ASSERT_TRUE(computed.wait(EventLoopWait::patienceMs));
    EXPECT_EQ(shown(), expected(largeRows, large));

    // Its newest entry goes: all the figures follow at once, together.
    const EntryListRows fewer = largeRows.mid(1);
    page->setDtos(fewer);
    EXPECT_EQ(shown(), expected(fewer, large));

    // The rows drop out of the cache for a reload: what was shown of this journal stays.
    page->setDtos(std::nullopt);
    EXPECT_EQ(shown(), expected(fewer, large));

    // Back to the small journal while a count of the large rows is under way: that count never
    // lands on the small journal's page, and the small journal's own count follows it.
    page->setJournal(small); // and back: nothing of the large rows is known, they are counted
    page->setJournal(large);
    page->setDtos(largeRows);
    page->setJournal(small);
    page->setDtos(smallRows);
    expectFiguresOf(smallRows, small);
    const QMetaObject::Connection eachDelivery =
        QObject::connect(page.get(), &JournalStatsView::statsComputed,
                         [&] { EXPECT_EQ(shown(), expected(smallRows, small)); });
    ASSERT_TRUE(computed.wait(EventLoopWait::patienceMs));
    BackgroundWork::pool()->waitForDone();
    WidgetTestHelpers::settle();
    EXPECT_EQ(shown(), expected(smallRows, small));
    QObject::disconnect(eachDelivery);

    // The system's time zone changes, then midnight passes, while the page is open: the figures
    // are those of the new days, with no change of rows.
    std::optional<ScopedTimeZone> zone;
    zone.emplace("UTC");
    ManualClock clock(QDateTime(QDate(2024, 6, 15), QTime(23, 30), Qt::UTC));
    LocalDayWatch::instance().check();
    // 15 June early and 14 June late in UTC (a streak of two); both 15 June in Tokyo, where it is
    // already 16 June (a streak of one, from yesterday).
    const EntryListRows twoDays{row(QDateTime(QDate(2024, 6, 15), QTime(1, 0), Qt::UTC), 2),
                                row(QDateTime(QDate(2024, 6, 14), QTime(23, 30), Qt::UTC), 2)};
    page->setDtos(twoDays);
    ASSERT_TRUE(waitUntil([&] { return shown() == expected(twoDays, small); }));
    EXPECT_TRUE(shown().contains(QStringLiteral("Current Streak: 2 days")));
    zone.reset();
    zone.emplace("Asia/Tokyo");
    LocalDayWatch::instance().check();
    EXPECT_TRUE(waitUntil([&] { return shown() == expected(twoDays, small); }))
        << shown().join(" | ").toStdString();
    EXPECT_TRUE(shown().contains(QStringLiteral("Current Streak: 1 day")));
    clock.advanceDays(1);
    LocalDayWatch::instance().check();
    EXPECT_EQ(shown(), expected(twoDays, small));
    EXPECT_TRUE(shown().contains(QStringLiteral("Current Streak: 0 days")));
}

// A sync's 20,000 new entries in a large journal: every figure follows in the turn the rows
// change, as the list and the sidebar do, with no count on a worker; the figures are those a
// count afresh gives.
TEST_F(JournalStatsViewTest, ASyncsTwentyThousandNewRowsChangeEveryFigureInTheSameTurn) {
    auto journal = addJournal(QStringLiteral("Huge"));
    context().save();
    // In UTC, as the store gives the rows' dates.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EntryListRows rows;
    for (int i = 0; i < 30000; ++i)
        rows.push_back(row(now.addSecs(-qint64(i) * 7 * 3600), i % 11, {i % 3 ? "walk" : "rain"}));
    openPage(journal, rows);
    EXPECT_EQ(shown(), expected(rows, journal));

    // New rows spread among the old ones, the newest ahead of them all, and one old row gone.
    EntryListRows synced;
    for (int i = 0; i < 20000; ++i)
        synced.push_back(row(now.addSecs(60 - qint64(i) * 3 * 3600), 5, {"phone"}));
    EntryListRows after = rows.mid(1) + synced;
    std::stable_sort(after.begin(), after.end(),
                     [](const auto& a, const auto& b) { return a->creationDate > b->creationDate; });
    QSignalSpy computed(page.get(), &JournalStatsView::statsComputed);
    page->setDtos(after);
    EXPECT_EQ(computed.count(), 1);
    EXPECT_EQ(shown(), expected(after, journal));
    EXPECT_TRUE(shown().contains(QStringLiteral("Total Entries: 49999")));
}

// On a switch the date-range badge is laid out for its new text at once: a paint before the next
// turn of the event loop (the window repaints while the switch's other work holds it) shows the
// whole range, never the badge cut down to its symbol and a letter at its old size.
TEST_F(JournalStatsViewTest, TheRangeBadgeIsLaidOutForItsTextBeforeAnyPaint) {
    auto empty = addJournal(QStringLiteral("Empty"));
    auto full = addJournal(QStringLiteral("Full"), 1);
    context().save();
    const QDateTime now = QDateTime::currentDateTime();
    EntryListRows rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(row(now.addDays(-30 * i), 5));
    openPage(empty);
    auto* badge = page->findChild<QWidget*>(QStringLiteral("dateRangeBadge"));
    auto* text = page->findChild<QLabel*>(QStringLiteral("dateRangeText"));
    ASSERT_FALSE(badge->isVisible());

    page->setJournal(full);
    page->setDtos(rows); // no turn of the event loop from here on
    ASSERT_TRUE(badge->isVisible());
    ASSERT_FALSE(text->text().isEmpty());
    EXPECT_GE(text->width(), text->sizeHint().width()) << text->text().toStdString();
    EXPECT_GE(badge->width(), badge->sizeHint().width());
    EXPECT_TRUE(badge->geometry().intersects(QRect(QPoint(0, 0), badge->parentWidget()->size())));
}

// A tag of 300 characters stays inside the top-tags panel: its pill is as wide as the cloud and
// shortens the name; the page does not widen.
TEST_F(JournalStatsViewTest, AVeryLongTagStaysInsideTheTagPanel) {
    auto journal = addJournal();
    context().save();
    const QString longTag = QStringLiteral("verylongtag").repeated(27) + QStringLiteral("end");
    ASSERT_GE(longTag.size(), 300);
    const QDateTime now = QDateTime::currentDateTime();
    openPage(journal, {row(now, 10, {longTag, QStringLiteral("short")}), row(now.addDays(-1), 5, {longTag})});
    page->resize(900, 900);
    WidgetTestHelpers::settle();
    auto* panel = page->findChild<QWidget*>(QStringLiteral("topTagsPanel"));
    auto* cloud = page->findChild<TagCloudView*>();
    ASSERT_TRUE(panel->isVisible());
    ASSERT_EQ(cloud->pills().size(), 2);
    EXPECT_TRUE(panel->rect().contains(cloud->geometry()));
    for (TagPillView* pill : cloud->pills())
        EXPECT_TRUE(cloud->rect().contains(pill->geometry())) << pill->name().left(20).toStdString();
    TagPillView* longPill = cloud->pills().front();
    ASSERT_EQ(longPill->name(), longTag);
    EXPECT_EQ(longPill->width(), cloud->width());
    EXPECT_EQ(longPill->toolTip(), QStringLiteral("#") + longTag); // the whole name on hover
    auto* scroll = page->findChild<QScrollArea*>();
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
}

// A name with line breaks (one a sync can bring) shows each of its lines, at most three.
TEST_F(JournalStatsViewTest, ANameWithLineBreaksShowsItsLines) {
    struct Case {
        QString name;
        QStringList lines;
    };
    const Case cases[] = {
        {QStringLiteral("First line\nSecond line"), {"First line", "Second line"}},
        {QStringLiteral("Windows\r\nbreaks"), {"Windows", "breaks"}},
        {QStringLiteral("One\nTwo\nThree\nFour"), {"One", "Two", "Three Four"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        page.reset();
        auto journal = addJournal(c.name);
        context().save();
        openPage(journal);
        page->resize(800, 900);
        WidgetTestHelpers::settle();
        auto* name = page->findChild<WrapAnywhereLabel*>(QStringLiteral("statsJournalName"));
        EXPECT_EQ(name->text(), c.name);
        EXPECT_EQ(name->shownLines(name->contentsRect().width()), c.lines);
        EXPECT_GE(name->height(), int(c.lines.size() * QFontMetricsF(name->font()).lineSpacing()));
    }
}
