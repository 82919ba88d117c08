#include "editor/EntryMetadataRow.h"
#include "platform/Popover.h"
#include "store/SqliteDatabase.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class MetadataRow : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        entry = addEntry(addJournal(), QStringLiteral("Day"), QString(),
                         QDateTime(QDate(2024, 5, 3), QTime(14, 15)));
        context().save();
        row = std::make_unique<EntryMetadataRow>(
            context(), [] { return new QLabel(QStringLiteral("place popover")); },
            QList<EntryMetadataRow::TemplateItem>{
                {QStringLiteral("Work Standup"), QStringLiteral("briefcase.fill")},
                {QStringLiteral("Captain's Log"), QStringLiteral("star.fill")}});
        row->onClearLocation = [this] { ++cleared; };
        row->onDateChanged = [this] { ++dateChanges; };
        row->onApplyTemplate = [this](int i) { templates << i; };
        row->startFill = [this](const std::shared_ptr<JournalEntry>& e, ModelContext&) {
            fills.push_back(e);
        };
        row->setEntry(entry);
        row->resize(700, 40);
        row->show();
    }
    void TearDown() override {
        row.reset();
        StoreFixture::TearDown();
    }

    // The entry's creation date as the store holds it, in milliseconds since 1970.
    qint64 storedCreationDate() {
        const auto stored =
            context().query(QStringLiteral("SELECT creationDate FROM JournalEntry WHERE pk = ?"),
                            {entry->persistentModelID().rowid});
        return stored.size() == 1 ? stored.front().value(0).toLongLong() : -1;
    }

    std::shared_ptr<JournalEntry> entry;
    std::unique_ptr<EntryMetadataRow> row;
    int cleared = 0;
    int dateChanges = 0;
    QList<int> templates;
    std::vector<std::shared_ptr<JournalEntry>> fills;
};

} // namespace

TEST_F(MetadataRow, ShowsTheChipOrAddLocationByThePlaceNameAndFollowsIt) {
    EXPECT_TRUE(row->addLocationButton()->isVisible());
    EXPECT_FALSE(row->locationChip()->isVisible());
    entry->setLocationName(QString());
    EXPECT_TRUE(row->addLocationButton()->isVisible());
    entry->setLocationName(QStringLiteral(" ")); // a blank name still counts as a place
    EXPECT_TRUE(row->locationChip()->isVisible());
    EXPECT_FALSE(row->addLocationButton()->isVisible());
    entry->setLocationName(QStringLiteral("Lisbon, Lisbon District"));
    EXPECT_EQ(row->locationNameLabel()->text(), QStringLiteral("Lisbon, Lisbon District"));

    QTest::mouseClick(row->removeLocationButton(), Qt::LeftButton);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(dateChanges, 0);

    QTest::mouseClick(row->weatherButton(), Qt::LeftButton);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills.front(), entry);
    EXPECT_TRUE(entry->modifiedDate()); // stamped at once, before the fill has any result
    EXPECT_EQ(dateChanges, 1);

    entry->setLocationName(std::nullopt);
    EXPECT_TRUE(row->addLocationButton()->isVisible());
    QTest::mouseClick(row->addLocationButton(), Qt::LeftButton);
    EXPECT_TRUE(row->isShowingLocationPrompt());
    row->setShowingLocationPrompt(false);
}

// The date picker is made when the popover first opens, and then shows the entry's date, also one
// the entry was given before (the row of a new entry does without its widgets until then).
TEST_F(MetadataRow, TheDatePickerIsMadeOnFirstOpeningWithTheEntrysDate) {
    EXPECT_EQ(row->findChild<QCalendarWidget*>(), nullptr);
    EXPECT_FALSE(row->isShowingDatePickerPopover());
    entry->setCreationDate(QDateTime(QDate(2023, 11, 7), QTime(8, 30)));
    EXPECT_EQ(row->findChild<QCalendarWidget*>(), nullptr);
    QTest::mouseClick(row->calendarButton(), Qt::LeftButton);
    ASSERT_TRUE(row->isShowingDatePickerPopover());
    auto* calendar = row->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar, row->calendar());
    EXPECT_EQ(calendar->selectedDate(), QDate(2023, 11, 7));
    EXPECT_EQ(row->timeEdit()->time(), QTime(8, 30));
    EXPECT_EQ(dateChanges, 0); // made and shown, nothing written
    row->setShowingDatePickerPopover(false);
}

TEST_F(MetadataRow, PickingADayOrATimeWritesSavesAndCallsBackOnce) {
    EXPECT_EQ(row->dateLabel()->text(),
              EntryMetadataRow::dateText(QDateTime(QDate(2024, 5, 3), QTime(14, 15))));
    QTest::mouseClick(row->calendarButton(), Qt::LeftButton);
    ASSERT_TRUE(row->isShowingDatePickerPopover());
    row->setShowingDatePickerPopover(false);
    EXPECT_EQ(dateChanges, 0); // opening and closing writes nothing
    EXPECT_FALSE(entry->modifiedDate());

    row->setShowingDatePickerPopover(true);
    row->calendar()->setSelectedDate(QDate(2024, 4, 28));
    EXPECT_EQ(entry->creationDate().toLocalTime(), QDateTime(QDate(2024, 4, 28), QTime(14, 15)));
    EXPECT_EQ(dateChanges, 1);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(row->dateLabel()->text(),
              EntryMetadataRow::dateText(QDateTime(QDate(2024, 4, 28), QTime(14, 15))));

    row->timeEdit()->setTime(QTime(9, 5));
    EXPECT_EQ(entry->creationDate().toLocalTime(), QDateTime(QDate(2024, 4, 28), QTime(9, 5)));
    EXPECT_EQ(dateChanges, 2);
    EXPECT_TRUE(entry->modifiedDate());
    row->setShowingDatePickerPopover(false);
}

TEST_F(MetadataRow, TemplatesMenuListsTheTemplatesInOrder) {
    QMenu* menu = row->templatesButton()->menu();
    ASSERT_TRUE(menu);
    QStringList names;
    for (QAction* action : menu->actions())
        names << action->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Work Standup"), QStringLiteral("Captain's Log")}));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(templates, QList<int>{1});
}

TEST_F(MetadataRow, APickedTimeTheClocksSkipMovesOnPastTheGapAndIsStored) {
    struct Case {
        const char* zone;
        QDate day;
        QTime time;
        const char* expected; // UTC
        QTime shown;          // what the time field then reads
    };
    const Case cases[] = {
        {"America/New_York", {2026, 3, 8}, {2, 30}, "2026-03-08T07:30:00Z", {3, 30}},
        {"America/New_York", {2026, 11, 1}, {1, 30}, "2026-11-01T05:30:00Z", {1, 30}},
        {"America/Asuncion", {2023, 10, 1}, {0, 15}, "2023-10-01T04:15:00Z", {1, 15}},
        {"Australia/Lord_Howe", {2024, 10, 6}, {2, 10}, "2024-10-05T15:40:00Z", {2, 40}},
        // A day the zone skipped, picked from a later one: the day before it.
        {"Pacific/Apia", {2011, 12, 30}, {9, 0}, "2011-12-29T19:00:00Z", {9, 0}},
    };
    for (const Case& c : cases) {
        const ScopedTimeZone zone(c.zone);
        entry->setCreationDate(QDateTime(QDate(2024, 5, 3), QTime(14, 15)));
        context().save();
        row->setShowingDatePickerPopover(true);
        row->timeEdit()->setTime(c.time); // the hour first, on a day that has it
        row->calendar()->setSelectedDate(c.day);
        row->setShowingDatePickerPopover(false);

        EXPECT_EQ(entry->creationDate().toUTC().toString(Qt::ISODate).toStdString(), c.expected) << c.zone;
        EXPECT_EQ(row->timeEdit()->time(), c.shown) << c.zone;
        EXPECT_EQ(storedCreationDate(), entry->creationDate().toMSecsSinceEpoch()) << c.zone;
    }
}

// The popover's arrow keys step over a clock gap to the next time the clocks show, in the
// direction of the step, and the fields then show what is stored.
TEST_F(MetadataRow, ArrowKeysStepOverAClockGapInTheirDirection) {
    enum class Field { hour, day };
    struct Case {
        const char* zone;
        QDate fromDay; // local
        QTime fromTime;
        Field field;
        Qt::Key key;
        const char* expected; // UTC
        QDate shownDay;
        QTime shownTime;
    };
    // clang-format off
    const Case cases[] = {
        // New York springs from 02:00 to 03:00 on 8 March 2026.
        {"America/New_York", {2026, 3, 8}, {3, 56}, Field::hour, Qt::Key_Down, "2026-03-08T06:56:00Z", {2026, 3, 8}, {1, 56}},
        {"America/New_York", {2026, 3, 8}, {1, 56}, Field::hour, Qt::Key_Up, "2026-03-08T07:56:00Z", {2026, 3, 8}, {3, 56}},
        // Apia skipped 30 December 2011 whole.
        {"Pacific/Apia", {2011, 12, 31}, {9, 0}, Field::day, Qt::Key_Left, "2011-12-29T19:00:00Z", {2011, 12, 29}, {9, 0}},
        {"Pacific/Apia", {2011, 12, 29}, {9, 0}, Field::day, Qt::Key_Right, "2011-12-30T19:00:00Z", {2011, 12, 31}, {9, 0}},
        // Asuncion skips midnight to 01:00 on 1 October 2023: the day stepped to is kept.
        {"America/Asuncion", {2023, 10, 2}, {0, 15}, Field::day, Qt::Key_Left, "2023-10-01T04:15:00Z", {2023, 10, 1}, {1, 15}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ScopedTimeZone zone(c.zone);
        const QDateTime from(c.fromDay, c.fromTime); // read in the zone of the case
        entry->setCreationDate(from);
        context().save();
        row->setShowingDatePickerPopover(true);
        if (c.field == Field::hour) {
            row->timeEdit()->setFocus();
            row->timeEdit()->setCurrentSection(QDateTimeEdit::HourSection);
            QTest::keyClick(row->timeEdit(), c.key);
        } else {
            auto* days =
                row->calendar()->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
            ASSERT_TRUE(days);
            days->setFocus();
            QTest::keyClick(days, c.key);
        }
        const std::string label = std::string(c.zone) + " " + from.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(entry->creationDate().toUTC().toString(Qt::ISODate).toStdString(), c.expected) << label;
        EXPECT_EQ(row->calendar()->selectedDate(), c.shownDay) << label;
        EXPECT_EQ(row->timeEdit()->time(), c.shownTime) << label;
        EXPECT_EQ(storedCreationDate(), entry->creationDate().toMSecsSinceEpoch()) << label;
        row->setShowingDatePickerPopover(false);
    }
}

// In the hour an autumn night shows twice, a step of the time moves from the instant shown in its
// own direction: Up on the second 01:30 gives the second 01:31, not the first one an hour before.
TEST_F(MetadataRow, StepsInARepeatedHourMoveFromTheInstantShown) {
    struct Case {
        const char* from; // UTC
        QDateTimeEdit::Section section;
        Qt::Key key;
        const char* expected; // UTC
        QTime shown;
    };
    // New York falls back from 02:00 EDT to 01:00 EST on 1 November 2026: 01:xx is 05:xx and
    // 06:xx UTC.
    const Case cases[] = {
        {"2026-11-01T06:30:00Z", QDateTimeEdit::MinuteSection, Qt::Key_Up, "2026-11-01T06:31:00Z", {1, 31}},
        {"2026-11-01T05:30:00Z", QDateTimeEdit::MinuteSection, Qt::Key_Up, "2026-11-01T05:31:00Z", {1, 31}},
        {"2026-11-01T06:30:00Z", QDateTimeEdit::MinuteSection, Qt::Key_Down, "2026-11-01T06:29:00Z", {1, 29}},
        {"2026-11-01T05:30:00Z", QDateTimeEdit::MinuteSection, Qt::Key_Down, "2026-11-01T05:29:00Z", {1, 29}},
        {"2026-11-01T07:30:00Z", QDateTimeEdit::HourSection, Qt::Key_Down, "2026-11-01T06:30:00Z", {1, 30}},
        {"2026-11-01T04:30:00Z", QDateTimeEdit::HourSection, Qt::Key_Up, "2026-11-01T05:30:00Z", {1, 30}},
    };
    const ScopedTimeZone zone("America/New_York");
    for (const Case& c : cases) {
        entry->setCreationDate(QDateTime::fromString(QLatin1String(c.from), Qt::ISODate));
        context().save();
        row->setShowingDatePickerPopover(true);
        row->timeEdit()->setFocus();
        row->timeEdit()->setCurrentSection(c.section);
        QTest::keyClick(row->timeEdit(), c.key);
        EXPECT_EQ(entry->creationDate().toUTC().toString(Qt::ISODate).toStdString(), c.expected) << c.from;
        EXPECT_EQ(row->timeEdit()->time(), c.shown) << c.from;
        EXPECT_EQ(storedCreationDate(), entry->creationDate().toMSecsSinceEpoch()) << c.from;
        row->setShowingDatePickerPopover(false);
    }
}

// The popover ends where the stored date would leave the years 0001 to 9999 in UTC, which every
// reader of the program's dates (its own, the companion app's) takes back: its calendar's first
// and last days, and the time on them.
TEST_F(MetadataRow, ThePickerEndsWhereTheStoredDateWouldLeaveTheYearsKept) {
    struct Case {
        const char* zone;
        const char* from; // UTC
        QDate day;        // picked first (when valid), then the time
        QTime time;
        const char* expected; // UTC
        QDate firstDay;
        QDate lastDay;
    };
    // clang-format off
    const Case cases[] = {
        // New York: 23:15 on 31 December 9999 would be in the year 10000 in UTC; the last minute kept
        // is 18:59. Its first day is the last of 1 BC, whose evening is 1 January 0001 in UTC.
        {"America/New_York", "9999-12-31T20:00:00Z", {}, {23, 15}, "9999-12-31T23:59:00Z", {-1, 12, 31}, {9999, 12, 31}},
        {"America/New_York", "9999-12-31T01:00:00Z", {9999, 12, 31}, {}, "9999-12-31T23:59:00Z", {-1, 12, 31}, {9999, 12, 31}},
        // Tokyo ran 9:18:59 ahead of UTC in the year 1: 00:03 on 1 January 0001 would be in 1 BC.
        {"Asia/Tokyo", "0001-01-01T05:00:00Z", {}, {0, 3}, "0001-01-01T00:00:01Z", {1, 1, 1}, {10000, 1, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ScopedTimeZone zone(c.zone);
        entry->setCreationDate(QDateTime::fromString(QLatin1String(c.from), Qt::ISODate));
        context().save();
        row->setShowingDatePickerPopover(true);
        EXPECT_EQ(row->calendar()->minimumDate(), c.firstDay) << c.zone;
        EXPECT_EQ(row->calendar()->maximumDate(), c.lastDay) << c.zone;
        if (c.day.isValid())
            row->calendar()->setSelectedDate(c.day);
        if (c.time.isValid())
            row->timeEdit()->setTime(c.time);
        row->setShowingDatePickerPopover(false);
        EXPECT_EQ(entry->creationDate().toUTC().toString(Qt::ISODate).toStdString(), c.expected) << c.zone;
        EXPECT_EQ(storedCreationDate(), entry->creationDate().toMSecsSinceEpoch()) << c.zone;
    }
}

// A date the store refuses is said where the user is and taken back: the row shows the stored one.
TEST_F(MetadataRow, ADateTheStoreRefusesIsSaidAndTheStoredOneShown) {
    const QDateTime before = entry->creationDate();
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    row->setShowingDatePickerPopover(true);
    row->calendar()->setSelectedDate(QDate(2024, 4, 28));
    auto* alert = row->window()->findChild<QMessageBox*>(QStringLiteral("saveFailureAlert"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->text().startsWith(QStringLiteral("The entry's date could not be saved: ")))
        << alert->text().toStdString();
    alert->close();
    EXPECT_EQ(entry->creationDate(), before);
    EXPECT_FALSE(entry->modifiedDate());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(dateChanges, 0);
    EXPECT_EQ(row->calendar()->selectedDate(), QDate(2024, 5, 3));
    EXPECT_EQ(row->dateLabel()->text(), EntryMetadataRow::dateText(before));
    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
    row->setShowingDatePickerPopover(false);
}
