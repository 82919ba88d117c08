#include "editor/EntryMetadataRow.h"
#include "platform/Popover.h"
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
