#include "window/SidebarCounts.h"

#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/LocalCalendar.h"
#include "platform/LocalDayWatch.h"
#include "store/Attachment.h"
#include "store/EntryChange.h"
#include "store/EntryConditions.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SqliteDatabase.h"
#include "store/Tag.h"
#include "window/AuditQueries.h"

#include <QFutureWatcher>
#include <QSet>
#include <QStringList>
#include <QtConcurrent>

#include <algorithm>
#include <exception>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>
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

// The UTC year of a moment, by integer arithmetic (days to civil date), counted as QDate counts
// years: 1 BC is -1, there is no year 0.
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
    const int astronomical = static_cast<int>(yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0));
    return astronomical <= 0 ? astronomical - 1 : astronomical;
}

bool onDay(qint64 moment, int month, int day, const QTimeZone& zone) {
    const QDate date = LocalCalendar::dateOfMilliseconds(moment, zone);
    return date.month() == month && date.day() == day;
}

// The local years of the earliest and latest live entry.
struct LocalYears {
    int first = 0;
    int last = 0;
    int count() const { return last - first - (first < 0 && last > 0 ? 1 : 0) + 1; }
};
LocalYears localYears(qint64 earliest, qint64 latest, const QTimeZone& zone) {
    return {LocalCalendar::dateOfMilliseconds(earliest, zone).year(),
            LocalCalendar::dateOfMilliseconds(latest, zone).year()};
}

// Whether each moment falls on the month and day, local time, by the local days of the years the
// moments fall in (and the years on each side); for a whole library at once.
class DayMatcher {
public:
    DayMatcher(const std::vector<qint64>& moments, int month, int day, const QTimeZone& zone)
        : m_month(month), m_day(day), m_zone(zone) {
        // A local day lies in the UTC year of its moments or in one beside it.
        std::set<int> years;
        for (qint64 moment : moments) {
            const int year = utcYear(moment);
            years.insert({LocalCalendar::yearBefore(year), year, LocalCalendar::yearAfter(year)});
        }
        for (int year : years) {
            const auto one = LocalCalendar::sameDayEachYear(month, day, year, year, zone);
            m_days.insert(m_days.end(), one.begin(), one.end());
        }
    }
    // For every moment of the years `years`.
    DayMatcher(const LocalYears& years, int month, int day, const QTimeZone& zone)
        : m_month(month), m_day(day), m_zone(zone),
          m_days(LocalCalendar::sameDayEachYear(month, day, years.first, years.last, zone)) {}
    bool matches(qint64 moment) const {
        auto after = std::upper_bound(m_days.begin(), m_days.end(), moment,
                                      [](qint64 value, const auto& span) { return value < span.start; });
        if (after == m_days.begin())
            return false;
        const LocalCalendar::DaySpan& span = *std::prev(after);
        const bool sure = moment >= span.sureStart && moment < span.sureEnd;
        return moment < span.end && (sure || onDay(moment, m_month, m_day, m_zone));
    }

private:
    int m_month;
    int m_day;
    QTimeZone m_zone;
    std::vector<LocalCalendar::DaySpan> m_days;
};

// How many live entries were created on the month and day in any year, local time: the days This
// Day in History lists (the same rule picks them).
int countOnDay(ModelContext& context, qint64 earliest, qint64 latest, int month, int day) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const LocalYears years = localYears(earliest, latest, zone);
    int count = 0;
    if (years.count() <= maxSeekYears) {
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
        for (const LocalCalendar::DaySpan& span :
             LocalCalendar::sameDayEachYear(month, day, years.first, years.last, zone))
            count += countIn(span.sureStart, span.sureEnd) + countEdge(span.start, span.sureStart) +
                     countEdge(span.sureEnd, span.end);
        return count;
    }
    std::vector<qint64> moments;
    for (const QVariantList& row : context.query(liveDatesSql))
        moments.push_back(row.value(0).toLongLong());
    const DayMatcher onThatDay(moments, month, day, zone);
    count = int(std::count_if(moments.begin(), moments.end(),
                              [&](qint64 moment) { return onThatDay.matches(moment); }));
    return count;
}

// Adds (sign 1) or takes away (sign -1) what one entry adds to the numbers.
void addStanding(SidebarCountsResult& counts, const SidebarLedger& ledger,
                 const SidebarEntryStanding& standing, int sign) {
    if (standing.trashed) {
        counts.trashedCount += sign;
        return;
    }
    if (standing.today)
        counts.todayMatchesCount += sign;
    if (standing.journalRow > 0) {
        const auto id = ledger.journalIDs.constFind(standing.journalRow);
        if (id != ledger.journalIDs.cend()) {
            const auto count = counts.initialJournalCounts.find(id.value());
            if (count != counts.initialJournalCounts.end())
                count.value() += sign;
        }
    }
    const auto addTo = [&](AuditFilterType filter, bool fails) {
        if (fails)
            counts.auditCounts[filter] += sign;
    };
    addTo(AuditFilterType::noText, standing.withoutText);
    addTo(AuditFilterType::noMood, standing.withoutMood);
    addTo(AuditFilterType::conflicted, standing.conflictedCopy);
    addTo(AuditFilterType::noMedia, !standing.withMedia);
    addTo(AuditFilterType::noTags, !standing.withTags);
}

// Every entry's standing, read in the snapshot open on `context`. Throws when a read fails, and
// when a journal's row does not fit the ledger. Every read goes row by row straight into the
// ledger: nothing of the rows is held besides it.
std::shared_ptr<SidebarLedger> readLedger(ModelContext& context, const QDate& today) {
    auto ledger = std::make_shared<SidebarLedger>();
    ledger->today = today;
    ledger->zoneID = LocalDayWatch::currentZoneID();
    context.queryEach(QStringLiteral("SELECT pk, id FROM Journal"), {}, [&](const SqliteStatement& row) {
        ledger->journalIDs.insert(row.columnInt(0), QUuid::fromString(row.columnText(1)));
    });
    // "Today" by the local days of the years the live entries span; over too many years, of the
    // years they fall in.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::optional<DayMatcher> onToday;
    context.queryEach(liveSpanSql, {}, [&](const SqliteStatement& row) {
        if (row.isNull(0))
            return;
        const LocalYears years = localYears(row.columnInt(0), row.columnInt(1), zone);
        if (years.count() <= maxSeekYears)
            onToday.emplace(years, today.month(), today.day(), zone);
    });
    if (!onToday) {
        std::vector<qint64> moments;
        context.queryEach(liveDatesSql, {},
                          [&moments](const SqliteStatement& row) { moments.push_back(row.columnInt(0)); });
        onToday.emplace(moments, today.month(), today.day(), zone);
    }
    context.queryEach(QStringLiteral("SELECT count(*) FROM JournalEntry"), {},
                      [&](const SqliteStatement& row) { ledger->reserve(row.columnInt(0)); });
    // Every entry from the entries-by-journal index, which holds all the columns read here.
    context.queryEach(QStringLiteral("SELECT pk, journal, trashedDate IS NOT NULL, creationDate "
                                     "FROM JournalEntry INDEXED BY JournalEntry_byJournal"),
                      {}, [&](const SqliteStatement& row) {
                          SidebarEntryStanding standing;
                          standing.journalRow = row.isNull(1) ? 0 : row.columnInt(1);
                          standing.trashed = row.columnInt(2) != 0;
                          if (!standing.trashed)
                              standing.today = onToday->matches(row.columnInt(3));
                          if (!SidebarLedger::fits(row.columnInt(0), standing))
                              throw std::range_error("a row beyond the ledger");
                          ledger->append(row.columnInt(0), standing);
                      });
    ledger->putInOrder();
    // The conditions each live entry fails or meets, each from its own index, marked in place.
    const auto mark = [&](const QString& sql, bool SidebarEntryStanding::*field) {
        context.queryEach(sql, {}, [&](const SqliteStatement& row) {
            const qint64 entry = row.columnInt(0);
            std::optional<SidebarEntryStanding> standing = ledger->find(entry);
            if (!standing || standing->trashed)
                return;
            (*standing).*field = true;
            ledger->set(entry, standing);
        });
    };
    mark(QStringLiteral("SELECT DISTINCT entry FROM Attachment WHERE entry IS NOT NULL"),
         &SidebarEntryStanding::withMedia);
    mark(QStringLiteral("SELECT DISTINCT entry FROM JournalEntry_tags"), &SidebarEntryStanding::withTags);
    mark(EntryConditions::liveRowsWithoutTextSql(), &SidebarEntryStanding::withoutText);
    mark(EntryConditions::liveRowsWithoutMoodSql(), &SidebarEntryStanding::withoutMood);
    mark(EntryConditions::liveRowsOfConflictedCopiesSql(), &SidebarEntryStanding::conflictedCopy);
    return ledger;
}

// Whether the standings add up to every number of `counts`, for the journals asked about.
bool addsUp(const SidebarLedger& ledger, const SidebarCountsResult& counts, const QList<QUuid>& journalIDs) {
    SidebarCountsResult sum;
    for (const QUuid& id : journalIDs)
        sum.initialJournalCounts.insert(id, 0);
    for (AuditFilterType filter : AuditFilterTypeRaw::allCases())
        sum.auditCounts.insert(filter, 0);
    ledger.forEach([&](const SidebarEntryStanding& standing) { addStanding(sum, ledger, standing, 1); });
    return sum.todayMatchesCount == counts.todayMatchesCount && sum.trashedCount == counts.trashedCount &&
           sum.initialJournalCounts == counts.initialJournalCounts && sum.auditCounts == counts.auditCounts;
}

// Which of the entry rows have media and which have tags, as the store holds them: a few reads
// for a whole change of many entries, where asking each entry for its media and tags could read
// the store twice per entry. None when a read fails.
struct MediaAndTags {
    QSet<qint64> withMedia;
    QSet<qint64> withTags;
};
std::optional<MediaAndTags> mediaAndTagsOf(ModelContext& context, const QList<qint64>& rows) {
    constexpr qsizetype chunk = 500;
    MediaAndTags found;
    try {
        for (qsizetype at = 0; at < rows.size(); at += chunk) {
            QVariantList values;
            QStringList marks;
            for (qint64 row : rows.mid(at, chunk)) {
                values << row;
                marks << QStringLiteral("?");
            }
            const QString in =
                QStringLiteral(" WHERE entry IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
            for (const QVariantList& row :
                 context.query(QStringLiteral("SELECT DISTINCT entry FROM Attachment") + in, values))
                found.withMedia.insert(row.value(0).toLongLong());
            for (const QVariantList& row :
                 context.query(QStringLiteral("SELECT DISTINCT entry FROM JournalEntry_tags") + in, values))
                found.withTags.insert(row.value(0).toLongLong());
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return found;
}

qint64 scalar(ModelContext& context, const QString& sql) {
    const auto rows = context.query(sql);
    if (rows.empty() || rows.front().isEmpty())
        return 0;
    return rows.front().front().toLongLong();
}

} // namespace

namespace {

enum StandingFlag : quint32 {
    trashedFlag = 1 << 0,
    todayFlag = 1 << 1,
    withoutTextFlag = 1 << 2,
    withoutMoodFlag = 1 << 3,
    conflictedCopyFlag = 1 << 4,
    withMediaFlag = 1 << 5,
    withTagsFlag = 1 << 6,
    forgottenFlag = 1 << 7,
};

} // namespace

bool SidebarLedger::fits(qint64 row, const SidebarEntryStanding& standing) {
    return row > 0 && row <= std::numeric_limits<quint32>::max() && standing.journalRow >= 0 &&
           standing.journalRow < (qint64(1) << 24);
}

SidebarLedger::Kept SidebarLedger::pack(qint64 row, const SidebarEntryStanding& standing) {
    quint32 flags = 0;
    const auto mark = [&flags](bool on, StandingFlag flag) {
        if (on)
            flags |= flag;
    };
    mark(standing.trashed, trashedFlag);
    mark(standing.today, todayFlag);
    mark(standing.withoutText, withoutTextFlag);
    mark(standing.withoutMood, withoutMoodFlag);
    mark(standing.conflictedCopy, conflictedCopyFlag);
    mark(standing.withMedia, withMediaFlag);
    mark(standing.withTags, withTagsFlag);
    return Kept{quint32(row), (quint32(standing.journalRow) << 8) | flags};
}

namespace {

quint32 flagsOf(quint32 journalRowAndFlags) {
    return journalRowAndFlags & 0xffu;
}

} // namespace

SidebarEntryStanding SidebarLedger::unpack(const Kept& kept) {
    const quint32 flags = flagsOf(kept.journalRowAndFlags);
    SidebarEntryStanding standing;
    standing.journalRow = kept.journalRowAndFlags >> 8;
    standing.trashed = flags & trashedFlag;
    standing.today = flags & todayFlag;
    standing.withoutText = flags & withoutTextFlag;
    standing.withoutMood = flags & withoutMoodFlag;
    standing.conflictedCopy = flags & conflictedCopyFlag;
    standing.withMedia = flags & withMediaFlag;
    standing.withTags = flags & withTagsFlag;
    return standing;
}

std::vector<SidebarLedger::Kept>::iterator SidebarLedger::at(qint64 row) {
    return std::lower_bound(m_entries.begin(), m_entries.end(), row,
                            [](const Kept& kept, qint64 value) { return qint64(kept.row) < value; });
}

std::vector<SidebarLedger::Kept>::const_iterator SidebarLedger::at(qint64 row) const {
    return std::lower_bound(m_entries.begin(), m_entries.end(), row,
                            [](const Kept& kept, qint64 value) { return qint64(kept.row) < value; });
}

std::optional<SidebarEntryStanding> SidebarLedger::find(qint64 row) const {
    const auto found = at(row);
    if (found == m_entries.end() || qint64(found->row) != row ||
        (flagsOf(found->journalRowAndFlags) & forgottenFlag))
        return std::nullopt;
    return unpack(*found);
}

void SidebarLedger::set(qint64 row, const std::optional<SidebarEntryStanding>& standing) {
    const auto found = at(row);
    const bool held = found != m_entries.end() && qint64(found->row) == row;
    const bool forgotten = held && (flagsOf(found->journalRowAndFlags) & forgottenFlag);
    if (!standing) {
        if (held && !forgotten) {
            found->journalRowAndFlags = forgottenFlag;
            ++m_forgotten;
        }
        // Many forgotten at once (the trash emptied) cost one pass, not one move each.
        if (m_forgotten > 1024 && m_forgotten > qsizetype(m_entries.size()) / 4) {
            std::erase_if(m_entries,
                          [](const Kept& kept) { return flagsOf(kept.journalRowAndFlags) & forgottenFlag; });
            m_forgotten = 0;
        }
        return;
    }
    if (held) {
        if (forgotten)
            --m_forgotten;
        *found = pack(row, *standing);
        return;
    }
    // New entries come with rows above every stored one: added at the end.
    m_entries.insert(found, pack(row, *standing));
}

void SidebarLedger::putInOrder() {
    std::sort(m_entries.begin(), m_entries.end(), [](const Kept& a, const Kept& b) { return a.row < b.row; });
}

void SidebarLedger::forEach(const std::function<void(const SidebarEntryStanding&)>& each) const {
    for (const Kept& kept : m_entries) {
        if (!(flagsOf(kept.journalRowAndFlags) & forgottenFlag))
            each(unpack(kept));
    }
}

SidebarCounts::SidebarCounts(QObject* parent) : QObject(parent) {
    // "Today" moves on at midnight, and every local day moves with the zone: counted again, for
    // the journals last asked about.
    const auto countAgain = [this] {
        const std::optional<Request>& last = m_waiting ? m_waiting : m_lastRequest;
        if (last)
            refresh(last->container, Clock::now(), last->journalIDs);
    };
    connect(&LocalDayWatch::instance(), &LocalDayWatch::zoneChanged, this, countAgain);
    connect(&LocalDayWatch::instance(), &LocalDayWatch::dayChanged, this, countAgain);
}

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
    m_lastRequest = request;
    m_isCounting = true;
    auto* watcher = new QFutureWatcher<SidebarCountsResult>(this);
    connect(watcher, &QFutureWatcher<SidebarCountsResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_isCounting = false;
        if (m_waiting) {
            startWaiting(); // this result is older than what was asked for since
            return;
        }
        SidebarCountsResult counts = watcher->result();
        const auto changed = std::exchange(m_changedWhileCounting, {});
        // Its snapshot may have been read before some of them: each is moved to what it is now.
        if (counts.ledger)
            followEntries(counts, changed);
        if (!counts.ledger && !changed.empty() && m_lastRequest) {
            // Nothing to follow them from: counted again, after them.
            m_waiting = m_lastRequest;
            startWaiting();
            return;
        }
        publish(counts);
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

    // The standings behind the numbers, kept only when they add up to every one of them (a read
    // that failed above left a number that no standing explains).
    try {
        auto ledger = readLedger(*context, today);
        if (addsUp(*ledger, counts, journalIDs))
            counts.ledger = std::move(ledger);
    } catch (const std::exception&) {
        counts.ledger.reset();
    }
    return counts;
}

std::optional<SidebarEntryStanding> SidebarCounts::standingOf(JournalEntry& entry, const QDate& today) {
    return standingOf(entry, today, QTimeZone::systemTimeZone(), true);
}

std::optional<SidebarEntryStanding> SidebarCounts::standingOf(JournalEntry& entry, const QDate& today,
                                                              const QTimeZone& zone, bool withRelated) {
    if (entry.isDeleted() || !entry.isStored())
        return std::nullopt;
    SidebarEntryStanding standing;
    standing.journalRow = entry.journalRowid();
    standing.trashed = entry.trashedDate().has_value();
    if (standing.trashed)
        return standing;
    standing.today = onDay(entry.creationDate().toMSecsSinceEpoch(), today.month(), today.day(), zone);
    standing.withoutText = EntryConditions::isWithoutText(entry.bodyText());
    standing.withoutMood = !entry.moodRaw().has_value();
    standing.conflictedCopy = EntryConditions::isConflictedCopy(entry.title());
    if (!withRelated)
        return standing;
    const auto& media = entry.attachments();
    standing.withMedia =
        std::any_of(media.begin(), media.end(), [](const auto& item) { return !item->isDeleted(); });
    const auto& tags = entry.tags();
    standing.withTags =
        std::any_of(tags.begin(), tags.end(), [](const auto& tag) { return !tag->isDeleted(); });
    return standing;
}

bool SidebarCounts::followEntries(SidebarCountsResult& counts,
                                  const std::vector<std::shared_ptr<JournalEntry>>& entries) {
    SidebarLedger& ledger = *counts.ledger;
    // The media and tags of the live entries of a large change, read at once from their context.
    std::optional<MediaAndTags> mediaAndTags;
    ModelContext* context = nullptr;
    if (entries.size() > 1) {
        QList<qint64> live;
        for (const auto& entry : entries) {
            if (!entry || entry->isDeleted() || entry->trashedDate() || entry->persistentModelID().rowid <= 0)
                continue;
            if (!context)
                context = entry->modelContext();
            if (entry->modelContext() == context)
                live << entry->persistentModelID().rowid;
        }
        if (context && !live.isEmpty())
            mediaAndTags = mediaAndTagsOf(*context, live);
    }
    // Found once: the system's zone is looked up anew at each call (a file system call).
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<std::pair<qint64, std::optional<SidebarEntryStanding>>> standings;
    standings.reserve(entries.size());
    for (const auto& entry : entries) {
        // An entry never stored (an insertion taken back) adds nothing, before or after.
        const qint64 row = entry ? entry->persistentModelID().rowid : 0;
        if (row <= 0)
            continue;
        std::optional<SidebarEntryStanding> now;
        if (mediaAndTags && entry->modelContext() == context && !entry->isDeleted() &&
            !entry->trashedDate()) {
            now = standingOf(*entry, ledger.today, zone, false);
            now->withMedia = mediaAndTags->withMedia.contains(row);
            now->withTags = mediaAndTags->withTags.contains(row);
        } else {
            now = standingOf(*entry, ledger.today, zone, true);
        }
        // A standing the ledger cannot hold: nothing is followed, the numbers are counted.
        if (now && !SidebarLedger::fits(row, *now)) {
            counts.ledger.reset();
            return false;
        }
        standings.emplace_back(row, std::move(now));
    }
    bool changed = false;
    for (const auto& [row, now] : standings) {
        const std::optional<SidebarEntryStanding> before = ledger.find(row);
        if (before == now)
            continue;
        if (before)
            addStanding(counts, ledger, *before, -1);
        if (now)
            addStanding(counts, ledger, *now, 1);
        ledger.set(row, now);
        changed = true;
    }
    return changed;
}

bool SidebarCounts::follow(const EntryChange& change, const QDateTime& now) {
    if (change.isEverything() || !m_hasCounts || !m_counts.ledger ||
        now.toLocalTime().date() != m_counts.ledger->today ||
        LocalDayWatch::currentZoneID() != m_counts.ledger->zoneID)
        return false;
    if (m_isCounting)
        m_changedWhileCounting.insert(m_changedWhileCounting.end(), change.entries().begin(),
                                      change.entries().end());
    const bool changed = followEntries(m_counts, change.entries());
    if (!m_counts.ledger)
        return false;
    if (changed)
        emit countsChanged();
    return true;
}

void SidebarCounts::publish(const SidebarCountsResult& counts) {
    // A count that finds the numbers already shown (they followed every change) changes nothing
    // on screen.
    const bool same = m_hasCounts && counts.todayMatchesCount == m_counts.todayMatchesCount &&
                      counts.trashedCount == m_counts.trashedCount &&
                      counts.initialJournalCounts == m_counts.initialJournalCounts &&
                      counts.auditCounts == m_counts.auditCounts;
    m_counts = counts;
    m_hasCounts = true;
    if (!same)
        emit countsChanged();
}
