#include "entrylist/ShownRows.h"

#include "entrylist/EntryRowBuilder.h"
#include "entrylist/EntryRows.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// Up to this many rows out and in, a list is edited in place (a move of the rows after each);
// beyond, it is made again in one merge.
constexpr qsizetype editsInPlace = 16;

// Takes the `gone` row objects out of a list kept newest first and puts the `added` rows (kept
// newest first too) where the list's order puts them (EntryRows::merged); true when the list
// changed. A gone row the list does not hold is passed over.
bool editSorted(EntryListRows& list, const EntryListRows& gone, const EntryListRows& added) {
    std::vector<qsizetype> at;
    at.reserve(size_t(gone.size()));
    for (const EntryListDTORef& row : gone) {
        if (const std::optional<qsizetype> found = EntryRows::indexOfRow(list, row))
            at.push_back(*found);
    }
    if (at.empty() && added.isEmpty())
        return false;
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    if (qsizetype(at.size()) + added.size() <= editsInPlace) {
        for (auto it = at.rbegin(); it != at.rend(); ++it)
            list.removeAt(*it);
        for (const EntryListDTORef& row : added)
            list.insert(EntryRows::placeOf(list, *row), row);
        return true;
    }
    if (!at.empty()) {
        EntryListRows kept;
        kept.reserve(list.size() - qsizetype(at.size()));
        size_t skip = 0;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (skip < at.size() && at[skip] == i)
                ++skip;
            else
                kept.append(std::move(list[i]));
        }
        list = std::move(kept);
    }
    if (!added.isEmpty())
        list = EntryRows::merged(list, added);
    return true;
}

// The rows without every row of these entries; none when the list holds none of them (it stays
// the same list, shared).
std::optional<EntryListRows> without(const EntryListRows& rows, const QSet<QUuid>& entryIDs) {
    // One entry (a deletion from the list) is told by its id alone, without a lookup per row.
    const QUuid only = entryIDs.size() == 1 ? *entryIDs.cbegin() : QUuid();
    const auto leaves = [&](const EntryListDTORef& row) {
        return only.isNull() ? entryIDs.contains(row->uuid) : row->uuid == only;
    };
    const auto first = std::find_if(rows.cbegin(), rows.cend(), leaves);
    if (first == rows.cend())
        return std::nullopt;
    EntryListRows kept;
    kept.reserve(rows.size());
    kept.append(rows.cbegin(), first);
    std::copy_if(first, rows.cend(), std::back_inserter(kept), [&](const auto& row) { return !leaves(row); });
    return kept;
}

} // namespace

bool ShownRows::Change::absorb(const Change& later) {
    if (!taken.isEmpty()) {
        for (const EntryListDTORef& row : later.put) {
            if (row && taken.contains(row->uuid))
                return false;
        }
    }
    put += later.put;
    taken.unite(later.taken);
    return true;
}

void ShownRows::Applied::followedBy(Applied later) {
    allChanged = allChanged || later.allChanged;
    monthsChanged = monthsChanged || later.monthsChanged;
    replacedInPlace += later.replacedInPlace;
    gridChanged = gridChanged || later.gridChanged;
    passWanted = passWanted || later.passWanted;
    for (auto it = later.changedRows.cbegin(); it != later.changedRows.cend(); ++it)
        changedRows.insert(it.key(), it.value());
}

ShownRows::ShownRows(EntryListRows rows, std::optional<QHash<QUuid, EntryListDTORef>> index)
    : m_all(std::move(rows)), m_index(index ? std::move(*index) : QHash<QUuid, EntryListDTORef>()),
      m_indexIsCurrent(index.has_value()) {}

QHash<QUuid, EntryListDTORef>& ShownRows::index() const {
    // Rows from the cache cost no pass over them until one of them changes.
    if (!m_indexIsCurrent) {
        m_index = EntryRowBuilder::indexRows(m_all);
        m_indexIsCurrent = true;
    }
    return m_index;
}

void ShownRows::setAll(EntryListRows rows, std::optional<QHash<QUuid, EntryListDTORef>> index) {
    m_all = std::move(rows);
    m_indexIsCurrent = index.has_value();
    m_index = index ? std::move(*index) : QHash<QUuid, EntryListDTORef>();
    m_placed = false;
    ++m_version;
}

std::shared_ptr<const EntryTableRows> ShownRows::tableRows() const {
    if (!m_tableRows)
        m_tableRows = EntryTableRows::build(m_months);
    return m_tableRows;
}

void ShownRows::takePass(EntryFilter::Result result, const Filter& filter, bool overTheseRows) {
    m_months = std::move(result.sections);
    m_media = std::move(result.media);
    m_tableRows = std::move(result.tableRows);
    m_tableRowsReplaced.clear();
    m_filter = filter;
    m_placed = overTheseRows;
}

void ShownRows::clearMonths() {
    m_months.clear();
    m_tableRows.reset();
    m_tableRowsReplaced.clear();
    m_placed = false;
}

bool ShownRows::monthsEdited(qsizetype firstChanged, const QSet<QUuid>& removed) {
    // The table's rows follow from the first month that changed, without being built again (a
    // walk over every row at each change).
    if (m_tableRows)
        m_tableRows =
            EntryTableRows::edited(*m_tableRows, m_months, firstChanged, removed, m_tableRowsReplaced);
    m_tableRowsReplaced.clear();
    return true;
}

ShownRows::Applied ShownRows::apply(const Change& change, const QTimeZone& zone, bool place) {
    Applied applied;
    QHash<QUuid, EntryListDTORef>& byID = index();

    // The rows that leave all(): every row of a taken entry, and the earlier row of the record of
    // each row put in. A row put in that shows nothing new changes nothing.
    EntryListRows gone;
    EntryListRows takenRows;
    QSet<QUuid> taken;
    for (const QUuid& entryID : change.taken) {
        if (byID.contains(entryID))
            taken.insert(entryID);
        applied.changedRows.insert(entryID, nullptr);
    }
    if (!taken.isEmpty()) {
        const QUuid only = taken.size() == 1 ? *taken.cbegin() : QUuid();
        for (const EntryListDTORef& row : std::as_const(m_all)) {
            if (only.isNull() ? taken.contains(row->uuid) : row->uuid == only)
                takenRows.append(row);
        }
        gone = takenRows;
    }
    EntryListRows added;
    added.reserve(change.put.size());
    // Entries whose row went to another place (another date): the table takes their rows out.
    QSet<QUuid> moved;
    QHash<QUuid, qsizetype> addedAt; // a later row of one record in the change wins
    // Rows that take the place of their record's row at the same date: shown where it was shown,
    // whether or not they still pass the filters (a row being written in does not vanish from
    // under the search that found it; the next pass decides).
    QHash<const EntryListDTO*, EntryListDTORef> inPlace; // the new row → the row it replaces
    for (const EntryListDTORef& row : change.put) {
        if (!row || change.taken.contains(row->uuid))
            continue;
        EntryListDTORef old = byID.value(row->uuid);
        if (old && old->id != row->id) {
            // Another record of the same entry id: this record's row is found by its own id.
            const auto found = std::find_if(m_all.cbegin(), m_all.cend(), [&](const EntryListDTORef& listed) {
                return listed->uuid == row->uuid && listed->id == row->id;
            });
            old = found == m_all.cend() ? nullptr : *found;
        }
        if (const auto earlier = addedAt.constFind(row->uuid); earlier != addedAt.cend()) {
            added[earlier.value()] = row;
        } else {
            if (old && *old == *row)
                continue; // nothing the list shows changed
            addedAt.insert(row->uuid, added.size());
            added.append(row);
            if (old) {
                gone.append(old);
                if (old->creationDate != row->creationDate)
                    moved.insert(row->uuid);
                else
                    inPlace.insert(row.get(), old);
            }
        }
        applied.changedRows.insert(row->uuid, row);
    }
    if (gone.isEmpty() && added.isEmpty())
        return applied;
    added = EntryRows::sortNewestFirst(std::move(added));

    applied.allChanged = editSorted(m_all, gone, added);
    if (applied.allChanged)
        ++m_version;
    for (const QUuid& entryID : std::as_const(taken))
        byID.remove(entryID);
    for (const EntryListDTORef& row : std::as_const(added))
        byID.insert(row->uuid, row);

    const bool datesValid = std::all_of(
        added.cbegin(), added.cend(), [](const EntryListDTORef& row) { return row->creationDate.isValid(); });
    const bool placing = place && m_placed && zone == m_filter.zone && datesValid;
    if (!placing) {
        // The months and the grid lose the rows of taken entries (a click must never open one),
        // and a pass places the rest.
        if (!added.isEmpty() || gone.size() != takenRows.size()) {
            m_placed = false;
            applied.passWanted = true;
        }
        if (taken.isEmpty())
            return applied;
        if (auto kept = without(m_media, taken)) {
            m_media = std::move(*kept);
            applied.gridChanged = true;
        }
        qsizetype firstChanged = -1;
        for (qsizetype s = m_months.size() - 1; s >= 0; --s) {
            auto kept = without(m_months.at(s).dtos, taken);
            if (!kept)
                continue;
            firstChanged = s;
            if (kept->isEmpty())
                m_months.removeAt(s);
            else
                m_months[s].dtos = std::move(*kept);
        }
        if (firstChanged >= 0)
            applied.monthsChanged = monthsEdited(firstChanged, taken);
        return applied;
    }

    // The months. A row that takes the place of a row its month shows, at the same date, is put
    // where that row was, whether or not it still passes the filters (a row being written in does
    // not vanish from under the search that found it; the next pass decides). The rows of taken
    // entries leave their months. Every other month a row comes to or leaves is made again from
    // all(), as a pass makes it.
    const EntryListRows passing = EntryFilter::passing(added, m_filter.searchText, m_filter.tagName);
    QSet<const EntryListDTO*> passed;
    for (const EntryListDTORef& row : passing)
        passed.insert(row.get());
    const auto monthOf = [this](qint64 key) {
        return std::partition_point(m_months.begin(), m_months.end(), [key](const MonthSectionDTO& s) {
            return s.date.toMSecsSinceEpoch() > key;
        });
    };
    const auto shows = [&](qint64 key, const EntryListDTORef& row) {
        const auto month = monthOf(key);
        return month != m_months.end() && month->date.toMSecsSinceEpoch() == key &&
               EntryRows::indexOfRow(month->dtos, row).has_value();
    };
    struct MonthEdit {
        QDateTime start;
        bool remake = false;
        EntryListRows gone;
        EntryListRows added;
    };
    std::map<qint64, MonthEdit, std::greater<>> edits; // newest month first, as the months are
    QSet<const EntryListDTO*> replacedHere;            // rows replaced where they are shown
    EntryRows::MonthStarts monthStarts(zone);
    for (const EntryListDTORef& row : std::as_const(added)) {
        const QDateTime start = monthStarts.of(row->creationDate);
        const qint64 key = start.toMSecsSinceEpoch();
        MonthEdit& edit = edits[key];
        edit.start = start;
        const EntryListDTORef replaced = inPlace.value(row.get());
        if (replaced && shows(key, replaced)) {
            edit.gone.append(replaced);
            edit.added.append(row);
            replacedHere.insert(replaced.get());
        } else {
            edit.remake = true;
        }
    }
    for (const EntryListDTORef& row : std::as_const(gone)) {
        if (replacedHere.contains(row.get()))
            continue;
        const QDateTime start = monthStarts.of(row->creationDate);
        MonthEdit& edit = edits[start.toMSecsSinceEpoch()];
        edit.start = start;
        if (taken.contains(row->uuid))
            edit.gone.append(row);
        else
            edit.remake = true; // it moved, or changed hidden by the filters
    }
    QSet<QUuid> leftTable = moved; // entries whose table rows go (and come again elsewhere)
    for (const EntryListDTORef& row : std::as_const(takenRows))
        leftTable.insert(row->uuid);
    qsizetype firstChanged = -1;
    for (auto& [key, edit] : edits) {
        const auto at = monthOf(key);
        const qsizetype s = at - m_months.begin();
        const bool listed = at != m_months.end() && at->date.toMSecsSinceEpoch() == key;
        EntryListRows rows;
        if (edit.remake) {
            rows = EntryFilter::passing(EntryRows::monthRows(m_all, edit.start, zone), m_filter.searchText,
                                        m_filter.tagName);
        } else if (listed) {
            rows = at->dtos;
            editSorted(rows, edit.gone, EntryRows::sortNewestFirst(edit.added));
        }
        if (!listed) {
            if (rows.isEmpty())
                continue;
            m_months.insert(s, MonthSectionDTO{edit.start, std::move(rows)});
        } else {
            if (std::equal(rows.cbegin(), rows.cend(), at->dtos.cbegin(), at->dtos.cend()))
                continue;
            const bool sameEntries = rows.size() == at->dtos.size() &&
                                     std::equal(rows.cbegin(), rows.cend(), at->dtos.cbegin(),
                                                [](const EntryListDTORef& a, const EntryListDTORef& b) {
                                                    return a->uuid == b->uuid;
                                                });
            if (sameEntries) {
                // Rows replaced in place: the views are told of each, nothing moves.
                for (qsizetype i = 0; i < rows.size(); ++i) {
                    if (rows.at(i) == at->dtos.at(i))
                        continue;
                    applied.replacedInPlace.append(rows.at(i));
                    if (m_tableRows)
                        m_tableRowsReplaced.insert(rows.at(i)->uuid, rows.at(i));
                }
                at->dtos = std::move(rows);
                continue;
            }
            // Rows that left the month, and those of an entry whose model changed since the
            // table's rows were made.
            QHash<QUuid, EntryListDTORef> now;
            for (const EntryListDTORef& row : std::as_const(rows))
                now.insert(row->uuid, row);
            for (const EntryListDTORef& row : std::as_const(at->dtos)) {
                const auto found = now.constFind(row->uuid);
                if (found == now.cend())
                    leftTable.insert(row->uuid);
                else if (found.value() != row && m_tableRows)
                    m_tableRowsReplaced.insert(row->uuid, found.value());
            }
            if (rows.isEmpty())
                m_months.removeAt(s);
            else
                at->dtos = std::move(rows);
        }
        if (firstChanged < 0)
            firstChanged = s;
    }
    if (firstChanged >= 0)
        applied.monthsChanged = monthsEdited(firstChanged, leftTable);

    // The grid: the same, over the rows with a thumbnail.
    EntryListRows mediaGone;
    for (const EntryListDTORef& row : std::as_const(gone)) {
        if (row->attachmentID)
            mediaGone.append(row);
    }
    EntryListRows mediaAdded;
    for (const EntryListDTORef& row : std::as_const(added)) {
        if (!row->attachmentID)
            continue;
        // As in the months: a row the grid shows is replaced where it is.
        const EntryListDTORef replaced = inPlace.value(row.get());
        if (passed.contains(row.get()) || (replaced && EntryRows::indexOfRow(m_media, replaced)))
            mediaAdded.append(row);
    }
    applied.gridChanged = editSorted(m_media, mediaGone, mediaAdded);
    return applied;
}
