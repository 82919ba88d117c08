#include "editor/EntryMetadataRow.h"
#include "platform/Popover.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QMenu>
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
            context(), new QLabel(QStringLiteral("place popover")),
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
        {"Pacific/Apia", {2011, 12, 30}, {9, 0}, "2011-12-30T19:00:00Z", {9, 0}},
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
        const auto stored =
            context().query(QStringLiteral("SELECT creationDate FROM JournalEntry WHERE pk = ?"),
                            {entry->persistentModelID().rowid});
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.front().value(0).toLongLong(), entry->creationDate().toMSecsSinceEpoch()) << c.zone;
    }
}
