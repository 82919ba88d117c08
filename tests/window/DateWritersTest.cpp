// Every view that writes a date or a year writes it in the one date style, era included: the
// journal page's range badge, the statistics sheet's years, the entry's date and its popover, and
// the list's month sections, for instants whose local dates need their era or their whole year.
#include "editor/EntryMetadataRow.h"
#include "entrylist/EntryRows.h"
#include "entrylist/EntryTableRows.h"
#include "insights/JournalStatsSheet.h"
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

    // In other languages: the years in the language's own words and in one digit system, each
    // year's count in the same digits, and every year shown whole in the sheet's list, however
    // long its era makes it.
    const struct {
        QLocale locale;
        std::vector<QString> years; // in the order of their texts
        QString one;                // each year's count
    } languages[] = {
        {QLocale(QLocale::German, QLocale::Germany),
         {"1 n. Chr.", "1 v. Chr.", "1500", "99 n. Chr.", "9999"},
         QStringLiteral("1")},
        {QLocale(QLocale::Arabic, QLocale::Egypt),
         {"\u0661 \u0645", "\u0661 \u0642.\u0645", "\u0661\u0665\u0660\u0660", "\u0669\u0669 \u0645",
          "\u0669\u0669\u0669\u0669"},
         QStringLiteral("\u0661")},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.locale.name().toStdString());
        QLocale::setDefault(language.locale);
        const LibraryStatistics::LoadResult inLanguage =
            LibraryStatistics::loadStats(container, QDateTime::currentDateTime());
        ASSERT_TRUE(inLanguage.stats);
        std::vector<QString> written;
        for (const auto& year : inLanguage.stats->yearlyBreakdown)
            written.push_back(year.year);
        std::sort(written.begin(), written.end());
        std::vector<QString> expectedYears = language.years;
        std::sort(expectedYears.begin(), expectedYears.end());
        EXPECT_EQ(written, expectedYears);

        QWidget host;
        host.resize(800, 800);
        host.show();
        auto* sheet = new JournalStatsSheet(context(), &host);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QSignalSpy finished(sheet, &JournalStatsSheet::loadFinished);
        sheet->open();
        ASSERT_TRUE(finished.wait(EventLoopWait::patienceMs));
        WidgetTestHelpers::settle();
        for (const QString& year : language.years) {
            QLabel* shown = nullptr;
            for (auto* label : sheet->findChildren<QLabel*>())
                if (label->text() == year)
                    shown = label;
            ASSERT_TRUE(shown) << year.toStdString();
            EXPECT_GE(shown->contentsRect().width(), shown->fontMetrics().horizontalAdvance(year))
                << year.toStdString() << " is cut";
            // Its count, beside it.
            QLabel* count = nullptr;
            for (auto* label : sheet->findChildren<QLabel*>())
                if (label != shown && label->parentWidget() == shown->parentWidget() &&
                    std::abs(label->geometry().center().y() - shown->geometry().center().y()) <= 3 &&
                    label->geometry().left() > shown->geometry().left())
                    count = label;
            ASSERT_TRUE(count) << year.toStdString();
            EXPECT_EQ(count->text(), language.one);
        }
        sheet->close();
        WidgetTestHelpers::settle();
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}
