#include "window/SidebarCounts.h"

#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/LocalCalendar.h"
#include "store/EntryConditions.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "window/AuditQueries.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>
#include <exception>
#include <set>
#include <vector>

namespace {

// Live entries: answered from the trashedDate index. Live entries failing a row test are counted
// through the store's partial indexes for these very conditions, without reading any entry.
const QString liveCountSql = QStringLiteral("SELECT count(*) FROM JournalEntry WHERE trashedDate IS NULL");

// Live entries with at least one media record, and with at least one tag: every entry that has
// one (read in order from the index, so nothing is sorted), less the trashed ones (few, found
// through the trashedDate index).
const QString withMediaSql = QStringLiteral(
    "SELECT (SELECT count(*) FROM (SELECT DISTINCT entry FROM Attachment WHERE entry IS NOT NULL))"
    " - (SELECT count(*) FROM JournalEntry e WHERE e.trashedDate IS NOT NULL"
    " AND EXISTS (SELECT 1 FROM Attachment a WHERE a.entry = e.pk))");
const QString withTagsSql =
    QStringLiteral("SELECT (SELECT count(*) FROM (SELECT DISTINCT entry FROM JournalEntry_tags))"
                   " - (SELECT count(*) FROM JournalEntry e WHERE e.trashedDate IS NOT NULL"
                   " AND EXISTS (SELECT 1 FROM JournalEntry_tags t WHERE t.entry = e.pk))");

// Live entries per journal row (NULL: the entries without a journal), in one pass over the
// entries-by-journal index (named: the planner would rather take the trashedDate index and read
// every row for its journal).
const QString livePerJournalSql =
    QStringLiteral("SELECT journal, count(*) FROM JournalEntry INDEXED BY "
                   "JournalEntry_byJournal WHERE trashedDate IS NULL GROUP BY journal");
// The earliest and latest creation of all live entries, and the live entries in [start, end):
// seeks in the live-entries-by-date index.
const QString liveSpanSql =
    QStringLiteral("SELECT min(creationDate), max(creationDate) FROM JournalEntry WHERE trashedDate IS NULL");
const QString liveInRangeSql = QStringLiteral(
    "SELECT count(*) FROM JournalEntry WHERE trashedDate IS NULL AND creationDate >= ? AND creationDate < ?");
// The live creation dates in [start, end).
const QString liveDatesInRangeSql = QStringLiteral("SELECT creationDate FROM JournalEntry WHERE trashedDate "
                                                   "IS NULL AND creationDate >= ? AND creationDate < ?");
// Every live creation date, for entries whose dates span too many years to seek.
const QString liveDatesSql =
    QStringLiteral("SELECT creationDate FROM JournalEntry WHERE trashedDate IS NULL");
// Beyond this many years between the first and last entry, the dates are read instead.
constexpr int maxSeekYears = 400;

// The UTC year of a moment, by integer arithmetic (days to civil date).
int utcYear(qint64 milliseconds) {
    qint64 days = milliseconds / 86'400'000;
    if (milliseconds % 86'400'000 < 0)
        --days;
    days += 719'468;
    const qint64 era = (days >= 0 ? days : days - 146'096) / 146'097;
    const qint64 dayOfEra = days - era * 146'097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    return static_cast<int>(yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0));
}

// The local day with this month and day in each year from `firstYear` to `lastYear`, ascending;
// years without the day (29 February) and days the zone skipped have none.
std::vector<LocalCalendar::DaySpan> localDays(int firstYear, int lastYear, int month, int day,
                                              const QTimeZone& zone) {
    std::vector<LocalCalendar::DaySpan> days;
    for (int year = firstYear; year <= lastYear; ++year) {
        const QDate date(year, month, day);
        if (!date.isValid())
            continue;
        const LocalCalendar::DaySpan span = LocalCalendar::daySpan(date, zone);
        if (span.end > span.start)
            days.push_back(span);
    }
    return days;
}

bool onDay(qint64 moment, int month, int day, const QTimeZone& zone) {
    const QDate date = LocalCalendar::dateOfMilliseconds(moment, zone);
    return date.month() == month && date.day() == day;
}

// How many live entries were created on the month and day in any year, local time. The local day may lie in
// the UTC year before or after the one a moment falls in, hence one year more on each side.
int countOnDay(ModelContext& context, qint64 earliest, qint64 latest, int month, int day) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const int firstYear = utcYear(earliest) - 1;
    const int lastYear = utcYear(latest) + 1;
    int count = 0;
    if (lastYear - firstYear <= maxSeekYears) {
        const auto countIn = [&](qint64 start, qint64 end) {
            const auto rows = context.query(liveInRangeSql, {start, end});
            return rows.empty() ? 0 : rows.front().value(0).toInt();
        };
        // Where a clock goes back over midnight, the edges of a day's span also show the day
        // before or after: their few entries are placed by their own local date.
        const auto countEdge = [&](qint64 start, qint64 end) {
            int onThatDay = 0;
            if (start < end) {
                for (const QVariantList& row : context.query(liveDatesInRangeSql, {start, end}))
                    onThatDay += onDay(row.value(0).toLongLong(), month, day, zone) ? 1 : 0;
            }
            return onThatDay;
        };
        for (const LocalCalendar::DaySpan& span : localDays(firstYear, lastYear, month, day, zone))
            count += countIn(span.sureStart, span.sureEnd) + countEdge(span.start, span.sureStart) +
                     countEdge(span.sureEnd, span.end);
        return count;
    }
    std::vector<qint64> moments;
    std::set<int> years;
    for (const QVariantList& row : context.query(liveDatesSql)) {
        moments.push_back(row.value(0).toLongLong());
        const int year = utcYear(moments.back());
        years.insert({year - 1, year, year + 1});
    }
    std::vector<LocalCalendar::DaySpan> days;
    for (int year : years) {
        const auto one = localDays(year, year, month, day, zone);
        days.insert(days.end(), one.begin(), one.end());
    }
    for (qint64 moment : moments) {
        auto after = std::upper_bound(days.begin(), days.end(), moment,
                                      [](qint64 value, const auto& span) { return value < span.start; });
        if (after == days.begin())
            continue;
        const LocalCalendar::DaySpan& span = *std::prev(after);
        const bool sure = moment >= span.sureStart && moment < span.sureEnd;
        if (moment < span.end && (sure || onDay(moment, month, day, zone)))
            ++count;
    }
    return count;
}

qint64 scalar(ModelContext& context, const QString& sql) {
    const auto rows = context.query(sql);
    if (rows.empty() || rows.front().isEmpty())
        return 0;
    return rows.front().front().toLongLong();
}

} // namespace

SidebarCounts::SidebarCounts(QObject* parent) : QObject(parent) {}

// A count still running stops where it reads; its watcher goes with this object, so its result
// has nowhere to go.
SidebarCounts::~SidebarCounts() {
    m_running.cancel();
}

std::optional<int> SidebarCounts::journalCount(const QUuid& journalID,
                                               const NavigationState& navState) const {
    if (!m_hasCounts)
        return std::nullopt;
    auto counted = m_counts.initialJournalCounts.constFind(journalID);
    if (counted != m_counts.initialJournalCounts.cend())
        return counted.value();
    if (auto rows = navState.journalRows(journalID))
        return static_cast<int>(rows->size());
    return 0;
}

void SidebarCounts::refresh(const std::shared_ptr<ModelContainer>& container, const QDateTime& now,
                            const QList<QUuid>& journalIDs) {
    if (!container)
        return;
    m_waiting = Request{container, now, journalIDs};
    if (!m_isCounting)
        startWaiting();
    else
        m_running.cancel(); // its numbers are out of date: it stops where it reads, and the new one starts
}

void SidebarCounts::noteLeftTheTrash(qsizetype count) {
    if (count <= 0 || m_counts.trashedCount == 0)
        return;
    m_counts.trashedCount = int(std::max<qsizetype>(0, m_counts.trashedCount - count));
    emit countsChanged();
}

void SidebarCounts::startWaiting() {
    Request request = std::move(*m_waiting);
    m_waiting.reset();
    m_isCounting = true;
    auto* watcher = new QFutureWatcher<SidebarCountsResult>(this);
    connect(watcher, &QFutureWatcher<SidebarCountsResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_isCounting = false;
        if (m_waiting)
            startWaiting(); // this result is older than what was asked for since
        else
            publish(watcher->result());
    });
    m_running = CancellationToken();
    watcher->setFuture(BackgroundWork::run(m_running, [request = std::move(request)] {
        return compute(request.container, request.now, request.journalIDs);
    }));
    emit countStarted();
}

SidebarCountsResult SidebarCounts::compute(const std::shared_ptr<ModelContainer>& container,
                                           const QDateTime& now, const QList<QUuid>& journalIDs,
                                           const std::function<void()>& betweenReads) {
    SidebarCountsResult counts;
    std::unique_ptr<ModelContext> context;
    try {
        context = std::make_unique<ModelContext>(container);
    } catch (const std::exception&) {
        return counts;
    }
    // Counts read indexes only: no memory map, whose page faults cost more than the reads here.

    // Every number from one snapshot of the store: a job saving meanwhile (an import commits
    // every few hundred entries) must not land between two reads, or a difference of two counts
    // (live entries less those with tags) could even fall below zero.
    std::optional<SqliteTransaction> snapshot;
    try {
        snapshot.emplace(context->database(), false);
    } catch (const std::exception&) {
        return counts;
    }

    // Live entries per journal row, and today's count over all live entries.
    bool liveRead = false;
    QHash<qint64, int> liveByJournalRow;
    const QDate today = now.toLocalTime().date();
    try {
        qint64 live = 0;
        for (const QVariantList& row : context->query(livePerJournalSql)) {
            const qint64 count = row.value(1).toLongLong();
            live += count;
            if (!row.value(0).isNull())
                liveByJournalRow.insert(row.value(0).toLongLong(), static_cast<int>(count));
        }
        if (live > 0) {
            const auto span = context->query(liveSpanSql);
            if (!span.empty())
                counts.todayMatchesCount =
                    countOnDay(*context, span.front().value(0).toLongLong(),
                               span.front().value(1).toLongLong(), today.month(), today.day());
        }
        liveRead = true;
    } catch (const std::exception&) {
        liveByJournalRow.clear();
        counts.todayMatchesCount = 0;
    }

    try {
        counts.trashedCount = context->fetchCount(
            FetchDescriptor<JournalEntry>(Predicate::isNotNull(QStringLiteral("trashedDate"))));
    } catch (const std::exception&) {
        counts.trashedCount = 0;
    }

    if (liveRead) {
        try {
            // Journal ids are not unique: entries of every journal carrying the id count for it.
            QHash<QUuid, int> live;
            for (const QVariantList& row : context->query(QStringLiteral("SELECT pk, id FROM Journal")))
                live[QUuid::fromString(row.value(1).toString())] +=
                    liveByJournalRow.value(row.value(0).toLongLong());
            for (const QUuid& id : journalIDs)
                counts.initialJournalCounts.insert(id, live.value(id, 0));
        } catch (const std::exception&) {
            counts.initialJournalCounts.clear();
        }
    }

    // A failed read counts as no entries, for all five audit counts together.
    for (AuditFilterType filter : AuditFilterTypeRaw::allCases())
        counts.auditCounts.insert(filter, 0);
    try {
        const qint64 live = scalar(*context, liveCountSql);
        if (betweenReads)
            betweenReads();
        const qint64 withoutText = scalar(*context, EntryConditions::countLiveWithoutTextSql());
        const qint64 withoutMood = scalar(*context, EntryConditions::countLiveWithoutMoodSql());
        const qint64 copies = scalar(*context, EntryConditions::countLiveConflictedCopiesSql());
        const qint64 withMedia = scalar(*context, withMediaSql);
        const qint64 withTags = scalar(*context, withTagsSql);
        counts.auditCounts[AuditFilterType::noText] = static_cast<int>(withoutText);
        counts.auditCounts[AuditFilterType::noMood] = static_cast<int>(withoutMood);
        counts.auditCounts[AuditFilterType::conflicted] = static_cast<int>(copies);
        counts.auditCounts[AuditFilterType::noMedia] = static_cast<int>(live - withMedia);
        counts.auditCounts[AuditFilterType::noTags] = static_cast<int>(live - withTags);
    } catch (const std::exception&) {
        for (AuditFilterType filter : AuditFilterTypeRaw::allCases())
            counts.auditCounts.insert(filter, 0);
    }
    return counts;
}

void SidebarCounts::publish(const SidebarCountsResult& counts) {
    m_counts = counts;
    m_hasCounts = true;
    emit countsChanged();
}
