#include "insights/HistoryLoad.h"

#include "platform/LocalCalendar.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDate>

namespace HistoryLoad {

namespace {

const QString liveSpanSql =
    QStringLiteral("SELECT min(creationDate), max(creationDate) FROM JournalEntry WHERE trashedDate IS NULL");

// Beyond this many years between the first and last live entry (dates mistyped by centuries),
// one pass over every live entry costs less than a seek per year.
constexpr int maxSeekYears = 400;

int localYear(qint64 milliseconds, const QTimeZone& zone) {
    return LocalCalendar::dateOfMilliseconds(milliseconds, zone).year();
}

} // namespace

std::vector<HistoryDTO> entriesOnDay(const std::shared_ptr<ModelContainer>& container, int month, int day) {
    ModelContext context(container);
    std::vector<HistoryDTO> records;
    const auto span = context.query(liveSpanSql);
    if (span.empty() || span.front().value(0).isNull())
        return records;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const int firstYear = localYear(span.front().value(0).toLongLong(), zone);
    const int lastYear = localYear(span.front().value(1).toLongLong(), zone);

    const QRegularExpression& imageTags = historyImageTagExpression();
    if (lastYear - firstYear > maxSeekYears) {
        FetchDescriptor<JournalEntry> all(Predicate::isNull(QStringLiteral("trashedDate")),
                                          {{QStringLiteral("creationDate"), false}});
        for (const auto& entry : context.fetch(all)) {
            const QDate date = LocalCalendar::dateOf(entry->creationDate(), zone);
            if (date.month() == month && date.day() == day)
                records.push_back(makeHistoryDTO(*entry, &imageTags));
        }
        return records;
    }
    // Newest year first, each year's entries newest first. The days are those the sidebar's
    // count counts: one rule for both.
    const auto days = LocalCalendar::sameDayEachYear(month, day, firstYear, lastYear, zone);
    for (auto span = days.rbegin(); span != days.rend(); ++span) {
        const LocalCalendar::DaySpan& daySpan = *span;
        FetchDescriptor<JournalEntry> descriptor(
            Predicate::isNull(QStringLiteral("trashedDate")) &&
                Predicate::greaterOrEqual(QStringLiteral("creationDate"),
                                          QDateTime::fromMSecsSinceEpoch(daySpan.start, Qt::UTC)) &&
                Predicate::less(QStringLiteral("creationDate"),
                                QDateTime::fromMSecsSinceEpoch(daySpan.end, Qt::UTC)),
            {{QStringLiteral("creationDate"), false}});
        descriptor.relationshipKeyPathsForPrefetching = {QStringLiteral("attachments"),
                                                         QStringLiteral("journal")};
        // Where a clock goes back over midnight the span's edges also show a neighbouring day,
        // which the local date of each entry tells.
        const bool sure = daySpan.sureStart == daySpan.start && daySpan.sureEnd == daySpan.end;
        for (const auto& entry : context.fetch(descriptor)) {
            const QDate date = LocalCalendar::dateOf(entry->creationDate(), zone);
            if (sure || (date.month() == month && date.day() == day))
                records.push_back(makeHistoryDTO(*entry, &imageTags));
        }
    }
    return records;
}

} // namespace HistoryLoad
