// Every view that writes a date or a year writes it in the one date style, era included: the
// journal page's range badge, the statistics sheet's years, the entry's date and its popover, and
// the list's month sections, for instants whose local dates need their era or their whole year.
#include "editor/EntryMetadataRow.h"
#include "entrylist/EntryRows.h"
#include "entrylist/EntryTableRows.h"
#include "insights/JournalStatsView.h"
#include "insights/LibraryStatistics.h"
#include "insights/StatCardView.h"
#include "navigation/MainWindowState.h"
#include "platform/DateStyle.h"
#include "support/ScopedTimeZone.h"
#include "support/StoreFixture.h"
#include "window/WidgetTestHelpers.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QSignalSpy>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class DateWritersTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        WidgetTestHelpers::settle();
        QLocale::setDefault(QLocale::system());
        StoreFixture::TearDown();
    }

    static EntryListDTORef row(const std::shared_ptr<JournalEntry>& entry) {
        auto dto = std::make_shared<EntryListDTO>();
        dto->uuid = entry->id();
        dto->creationDate = entry->creationDate();
        return dto;
    }
};

} // namespace

TEST_F(DateWritersTest, EveryWriterWritesTheEraAndTheWholeYear) {
    const ScopedTimeZone zone("America/Los_Angeles");
    struct Case {
        const char* instant;
        const char* badgeDate;    // the journal page's range, at both ends
        const char* latestEntry;  // the page's "Latest Entry" tile
        const char* year;         // the sheet's "Entries by Year"
        const char* section;      // the list's month section
        const char* entryDate;    // the entry's date, before its time
        const char* popoverMonth; // the date popover's page
        const char* popoverYear;
    };
    const Case cases[] = {
        // The first moment the program keeps is the afternoon of 31 December 1 BC there.
        {"0001-01-01T00:00:00Z", "December 31 1 BC", "Dec 31, 1 BC", "1 BC", "December 1 BC", "12/31/1 BC",
         "December", "1 BC"},
        {"0001-01-02T12:00:00Z", "January 02 1 AD", "Jan 2, 1 AD", "1 AD", "January 1 AD", "1/2/1 AD",
         "January", "1 AD"},
        {"0099-07-04T12:00:00Z", "July 04 99 AD", "Jul 4, 99 AD", "99 AD", "July 99 AD", "7/4/99 AD", "July",
         "99 AD"},
        {"1500-03-01T20:00:00Z", "March 01 1500", "Mar 1, 1500", "1500", "March 1500", "3/1/1500", "March",
         "1500"},
        {"9999-12-31T23:59:00Z", "December 31 9999", "Dec 31, 9999", "9999", "December 9999", "12/31/9999",
         "December", "9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instant);
        const QDateTime instant = QDateTime::fromString(QLatin1String(c.instant), Qt::ISODate);
        ASSERT_TRUE(instant.isValid());
        auto journal = addJournal(QLatin1String(c.instant));
        auto entry = addEntry(journal, QStringLiteral("E"), QString(), instant);
        context().save();
        const EntryListRows rows{row(entry)};

        MainWindowState window(context());
        JournalStatsView page(journal, rows, &window);
        QSignalSpy computed(&page, &JournalStatsView::statsComputed);
        page.resize(700, 800);
        page.show();
        ASSERT_TRUE(computed.wait(EventLoopWait::patienceMs));
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("dateRangeText"))->text(),
                  QLatin1String(c.badgeDate) + QStringLiteral(" \u2013 ") + QLatin1String(c.badgeDate));
        QStringList tiles;
        for (auto* tile : page.findChildren<StatCardView*>())
            tiles << tile->title() + QStringLiteral(": ") + tile->value();
        EXPECT_TRUE(tiles.contains(QStringLiteral("Latest Entry: ") + QLatin1String(c.latestEntry)))
            << tiles.join(QStringLiteral(" | ")).toStdString();

        const auto stats = LibraryStatistics::calculateStats({{0, instant, {}, {}}}, instant);
        ASSERT_EQ(stats.yearlyBreakdown.size(), 1u);
        EXPECT_EQ(stats.yearlyBreakdown.front().year, QLatin1String(c.year));

        const QList<MonthSectionDTO> sections = EntryRows::groupByMonth(rows, QTimeZone::systemTimeZone());
        ASSERT_EQ(sections.size(), 1);
        EXPECT_EQ(EntryTableRows::monthTitle(sections.front().date), QLatin1String(c.section));

        EntryMetadataRow metadata(context(), [] { return new QLabel; }, {});
        metadata.setEntry(entry);
        metadata.resize(700, 40);
        metadata.show();
        EXPECT_TRUE(
            metadata.dateLabel()->text().startsWith(QLatin1String(c.entryDate) + QStringLiteral(", ")))
            << metadata.dateLabel()->text().toStdString();
        metadata.setShowingDatePickerPopover(true);
        ASSERT_TRUE(metadata.isShowingDatePickerPopover());
        auto* month = metadata.calendar()->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        auto* year = metadata.calendar()->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
        ASSERT_TRUE(month && year);
        WidgetTestHelpers::settle();
        EXPECT_EQ(month->text(), QLatin1String(c.popoverMonth));
        EXPECT_EQ(year->text(), QLatin1String(c.popoverYear));
        // Paging on writes the next page's year the same way.
        metadata.calendar()->showNextMonth();
        WidgetTestHelpers::settle();
        EXPECT_EQ(year->text(), DateStyle::year(metadata.calendar()->yearShown()));
        metadata.setShowingDatePickerPopover(false);
    }

    // The sheet's years, all of them from the store, in the order of their texts.
    const LibraryStatistics::LoadResult loaded =
        LibraryStatistics::loadStats(container, QDateTime::currentDateTime());
    ASSERT_TRUE(loaded.stats);
    std::vector<QString> years;
    for (const auto& year : loaded.stats->yearlyBreakdown)
        years.push_back(year.year);
    EXPECT_EQ(years, (std::vector<QString>{"1 AD", "1 BC", "1500", "99 AD", "9999"}));
}
