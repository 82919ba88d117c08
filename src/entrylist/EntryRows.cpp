#include "entrylist/EntryRows.h"

#include "platform/LocalCalendar.h"

#include <QHash>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace {

qint64 instant(const EntryListDTO& row) {
    return row.creationDate.toMSecsSinceEpoch();
}

// The instant after the month that starts at `start` (a month start made by monthStart).
QDateTime nextMonthStart(const QDateTime& start, const QTimeZone& zone) {
    return LocalCalendar::startOfMonth(LocalCalendar::dateOf(start, zone).addMonths(1), zone);
}

} // namespace

namespace EntryRows {

bool listedBefore(const EntryListDTO& a, const EntryListDTO& b) {
    const qint64 atA = instant(a);
    const qint64 atB = instant(b);
    return atA != atB ? atA > atB : a.id.rowid > b.id.rowid;
}

EntryListRows sortNewestFirst(EntryListRows rows) {
    // Most lists arrive sorted (a load, a patched list): one pass tells.
    const auto before = [](const EntryListDTORef& a, const EntryListDTORef& b) {
        return listedBefore(*a, *b);
    };
    if (std::is_sorted(rows.cbegin(), rows.cend(), before))
        return rows;
    using Key = std::pair<qint64, qint64>; // the instant and the record, compared as listedBefore does
    std::vector<std::pair<Key, EntryListDTORef>> keyed;
    keyed.reserve(size_t(rows.size()));
    for (const EntryListDTORef& row : std::as_const(rows))
        keyed.emplace_back(Key(instant(*row), row->id.rowid), row);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    EntryListRows sorted;
    sorted.reserve(rows.size());
    for (auto& [key, row] : keyed)
        sorted.append(std::move(row));
    return sorted;
}

EntryListRows merged(const EntryListRows& rows, const EntryListRows& added) {
    EntryListRows all;
    all.reserve(rows.size() + added.size());
    std::merge(rows.cbegin(), rows.cend(), added.cbegin(), added.cend(), std::back_inserter(all),
               [](const EntryListDTORef& a, const EntryListDTORef& b) { return listedBefore(*a, *b); });
    return all;
}

qsizetype placeOf(const EntryListRows& rows, const EntryListDTO& row) {
    const auto at = std::partition_point(rows.cbegin(), rows.cend(), [&row](const EntryListDTORef& listed) {
        return !listedBefore(row, *listed);
    });
    return at - rows.cbegin();
}

std::optional<qsizetype> firstIndex(const EntryListRows& rows, const QUuid& uuid) {
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i)->uuid == uuid)
            return i;
    }
    return std::nullopt;
}

EntryListRows removeRows(const EntryListRows& rows, const QUuid& uuid) {
    if (!firstIndex(rows, uuid))
        return rows; // the same list, shared
    EntryListRows kept;
    kept.reserve(rows.size());
    for (const EntryListDTORef& row : rows) {
        if (row->uuid != uuid)
            kept.append(row);
    }
    return kept;
}

EntryListRows mediaRows(const EntryListRows& rows) {
    EntryListRows media;
    for (const EntryListDTORef& row : rows) {
        if (row->attachmentID)
            media.append(row);
    }
    return sortNewestFirst(std::move(media));
}

bool isGIFAttachment(const EntryListDTO& row) {
    if (row.attachmentTypeRaw && *row.attachmentTypeRaw == QLatin1String("gif"))
        return true;
    if (row.attachmentFilename)
        return row.attachmentFilename->toLower().endsWith(QLatin1String(".gif"));
    return false;
}

QDateTime monthStart(const QDateTime& date, const QTimeZone& zone) {
    const QDateTime start = LocalCalendar::startOfMonth(LocalCalendar::dateOf(date, zone), zone);
    if (!start.isValid())
        return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    return start;
}

QDateTime MonthStarts::of(const QDateTime& date) {
    // A row without a valid date goes under the fallback month, whatever its instant.
    if (!date.isValid())
        return monthStart(date, m_zone);
    // Where a clock goes back over midnight, the first hours after a month's start can still show
    // the month before: rows within a day of either end are placed by their own local date.
    constexpr qint64 dayLength = 86'400'000;
    const qint64 at = date.toMSecsSinceEpoch();
    if (at < m_start + dayLength || at >= m_end - dayLength) {
        const QDate local = LocalCalendar::dateOf(date, m_zone);
        const QDate month = local.isValid() ? QDate(local.year(), local.month(), 1) : QDate();
        if (!month.isValid() || month != m_month || at < m_start || at >= m_end) {
            m_month = month;
            m_key = monthStart(date, m_zone);
            m_start = m_key.toMSecsSinceEpoch();
            m_end = nextMonthStart(m_key, m_zone).toMSecsSinceEpoch();
            if (m_start == 0 || m_end <= m_start || at < m_start || at >= m_end) {
                // A fallback key or a zone quirk: no range to reuse for the next rows.
                m_start = 1;
                m_end = 0;
            }
        }
    }
    return m_key;
}

QList<MonthSectionDTO> groupByMonth(const EntryListRows& rows, const QTimeZone& zone) {
    QList<MonthSectionDTO> sections;
    QHash<qint64, qsizetype> sectionOfKey;
    MonthStarts months(zone);
    for (const EntryListDTORef& row : rows) {
        const QDateTime rangeKey = months.of(row->creationDate);
        const qint64 key = rangeKey.toMSecsSinceEpoch();
        auto found = sectionOfKey.constFind(key);
        if (found == sectionOfKey.cend()) {
            sectionOfKey.insert(key, sections.size());
            sections.append(MonthSectionDTO{rangeKey, {row}});
        } else {
            sections[found.value()].dtos.append(row);
        }
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [](const MonthSectionDTO& a, const MonthSectionDTO& b) {
                         return a.date.toMSecsSinceEpoch() > b.date.toMSecsSinceEpoch();
                     });
    for (MonthSectionDTO& section : sections)
        section.dtos = sortNewestFirst(std::move(section.dtos));
    return sections;
}

EntryListRows monthRows(const EntryListRows& rows, const QDateTime& monthStart, const QTimeZone& zone) {
    // A row within a day of either bound may belong to the month on the other side of it (a
    // clock that goes back over midnight): those are placed by their own month, as groupByMonth
    // places them.
    constexpr qint64 dayLength = 86'400'000;
    const qint64 start = monthStart.toMSecsSinceEpoch();
    const QDateTime next = nextMonthStart(monthStart, zone);
    const qint64 end = next.isValid() && next.toMSecsSinceEpoch() > start
                           ? next.toMSecsSinceEpoch()
                           : std::numeric_limits<qint64>::max();
    constexpr qint64 latest = std::numeric_limits<qint64>::max();
    constexpr qint64 earliest = std::numeric_limits<qint64>::min();
    const qint64 after = end > latest - dayLength ? latest : end + dayLength;
    const qint64 before = start < earliest + dayLength ? earliest : start - dayLength;
    const auto first = std::partition_point(
        rows.cbegin(), rows.cend(), [after](const EntryListDTORef& row) { return instant(*row) >= after; });
    const auto last = std::partition_point(
        first, rows.cend(), [before](const EntryListDTORef& row) { return instant(*row) >= before; });
    EntryListRows inMonth;
    for (auto it = first; it != last; ++it) {
        const qint64 at = instant(**it);
        // (A row without a valid date is grouped under the fallback month, whatever its instant.)
        const bool inside = at - dayLength >= start && at < end - dayLength && (*it)->creationDate.isValid();
        if (inside || EntryRows::monthStart((*it)->creationDate, zone).toMSecsSinceEpoch() == start)
            inMonth.append(*it);
    }
    return inMonth;
}

qsizetype lowerBound(const EntryListRows& rows, const QDateTime& date) {
    const qint64 at = date.toMSecsSinceEpoch();
    const auto it = std::partition_point(rows.cbegin(), rows.cend(),
                                         [at](const EntryListDTORef& row) { return instant(*row) > at; });
    return it - rows.cbegin();
}

qsizetype upperBound(const EntryListRows& rows, const QDateTime& date) {
    const qint64 at = date.toMSecsSinceEpoch();
    const auto it = std::partition_point(rows.cbegin(), rows.cend(),
                                         [at](const EntryListDTORef& row) { return instant(*row) >= at; });
    return it - rows.cbegin();
}

std::optional<qsizetype> indexOfRow(const EntryListRows& rows, const EntryListDTORef& row) {
    if (!row)
        return std::nullopt;
    const qsizetype end = upperBound(rows, row->creationDate);
    for (qsizetype i = lowerBound(rows, row->creationDate); i < end; ++i) {
        if (rows.at(i) == row)
            return i;
    }
    return std::nullopt;
}

} // namespace EntryRows
