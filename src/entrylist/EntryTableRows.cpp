#include "entrylist/EntryTableRows.h"

#include "platform/DateStyle.h"

#include <algorithm>

QString EntryTableRows::monthTitle(const QDateTime& monthStart) {
    return DateStyle::monthAndYear(monthStart.toLocalTime().date());
}

namespace {

// What changed since the lookups were built is kept beside them until it grows to this many
// rows, or an eighth of the rows if more; then the lookups are built again from the rows.
constexpr qsizetype patchedRowsBeforeRebuild = 64;

} // namespace

std::shared_ptr<const EntryTableRows> EntryTableRows::build(const QList<MonthSectionDTO>& sections) {
    auto rows = std::make_shared<EntryTableRows>();
    auto lookups = std::make_shared<Lookups>();
    qsizetype count = sections.size();
    for (const MonthSectionDTO& section : sections)
        count += section.dtos.size();
    rows->items.reserve(count);
    lookups->models.reserve(count - sections.size());
    lookups->firstRows.reserve(count - sections.size());
    rows->headerRows.reserve(sections.size());
    for (const MonthSectionDTO& section : sections) {
        const qint64 key = section.date.toMSecsSinceEpoch();
        rows->headerTitles.insert(key, monthTitle(section.date));
        rows->headerRows.append(int(rows->items.size()));
        rows->items.append({Kind::header, key, QUuid()});
        for (const EntryListDTORef& row : section.dtos) {
            lookups->models.insert(row->uuid, row);
            if (!lookups->firstRows.contains(row->uuid))
                lookups->firstRows.insert(row->uuid, int(rows->items.size()));
            rows->items.append({Kind::entry, 0, row->uuid});
        }
    }
    rows->m_built = std::move(lookups);
    return rows;
}

EntryListDTORef EntryTableRows::rowModel(const QUuid& entryID) const {
    if (m_gone.contains(entryID))
        return nullptr;
    const auto replaced = m_replaced.constFind(entryID);
    if (replaced != m_replaced.cend())
        return replaced.value();
    return m_built->models.value(entryID);
}

int EntryTableRows::rowOf(const QUuid& entryID) const {
    if (m_gone.contains(entryID))
        return -1;
    const auto found = m_built->firstRows.constFind(entryID);
    if (found == m_built->firstRows.cend())
        return -1;
    // Less the rows taken out before it.
    const int built = found.value();
    return built - int(std::lower_bound(m_goneRows.cbegin(), m_goneRows.cend(), built) - m_goneRows.cbegin());
}

void EntryTableRows::rebuildLookups() {
    auto lookups = std::make_shared<Lookups>();
    lookups->models.reserve(items.size());
    lookups->firstRows.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items.at(i);
        if (item.kind != Kind::entry || lookups->firstRows.contains(item.uuid))
            continue;
        lookups->firstRows.insert(item.uuid, int(i));
        lookups->models.insert(item.uuid, rowModel(item.uuid));
    }
    m_built = std::move(lookups);
    m_gone.clear();
    m_replaced.clear();
    m_goneRows.clear();
}

std::shared_ptr<const EntryTableRows>
EntryTableRows::withoutEntries(const EntryTableRows& rows, const QSet<QUuid>& entryIDs,
                               const QHash<QUuid, EntryListDTORef>& replaced) {
    int firstRow = -1;
    for (const QUuid& entryID : entryIDs) {
        const int row = rows.rowOf(entryID);
        if (row >= 0 && (firstRow < 0 || row < firstRow))
            firstRow = row;
    }
    if (firstRow < 0)
        return nullptr;
    // One entry (a deletion from the list) is told by its id alone, without a lookup per row.
    const QUuid only = entryIDs.size() == 1 ? *entryIDs.cbegin() : QUuid();
    const auto leaves = [&](const QUuid& entryID) {
        return only.isNull() ? entryIDs.contains(entryID) : entryID == only;
    };
    auto kept = std::make_shared<EntryTableRows>();
    kept->m_built = rows.m_built;
    kept->m_gone = rows.m_gone;
    kept->m_replaced = rows.m_replaced;
    for (const QUuid& entryID : entryIDs) {
        if (rows.rowOf(entryID) < 0)
            continue;
        kept->m_gone.insert(entryID);
        kept->m_replaced.remove(entryID);
    }
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it) {
        if (!entryIDs.contains(it.key()) && rows.rowOf(it.key()) >= 0)
            kept->m_replaced.insert(it.key(), it.value());
    }
    // Everything before the month of the first row of those entries stays where it is.
    const auto month = std::upper_bound(rows.headerRows.cbegin(), rows.headerRows.cend(), firstRow);
    const qsizetype start = month == rows.headerRows.cbegin() ? 0 : *(month - 1);
    kept->items = rows.items.mid(0, start);
    kept->items.reserve(rows.items.size());
    kept->headerRows =
        rows.headerRows.mid(0, month == rows.headerRows.cbegin() ? 0 : month - rows.headerRows.cbegin() - 1);
    kept->headerRows.reserve(rows.headerRows.size());
    QList<int> goneNow; // rows of `rows` taken out, ascending
    const qsizetype count = rows.items.size();
    for (qsizetype i = start; i < count;) {
        // One month: its header (none before the first header) and the entry rows up to the next.
        qsizetype end = i;
        const bool header = rows.items.at(i).kind == Kind::header;
        if (header)
            ++end;
        bool keptAny = false, removedAny = false;
        for (; end < count && rows.items.at(end).kind == Kind::entry; ++end)
            (leaves(rows.items.at(end).uuid) ? removedAny : keptAny) = true;
        if (header && (keptAny || !removedAny)) {
            kept->headerRows.append(int(kept->items.size()));
            kept->items.append(rows.items.at(i));
        } else if (header) {
            goneNow.append(int(i));
        }
        for (qsizetype j = header ? i + 1 : i; j < end; ++j) {
            const Item& item = rows.items.at(j);
            if (removedAny && leaves(item.uuid))
                goneNow.append(int(j));
            else
                kept->items.append(item);
        }
        i = end;
    }
    for (const int row : std::as_const(kept->headerRows)) {
        const qint64 key = kept->items.at(row).headerDate;
        kept->headerTitles.insert(key, rows.headerTitles.value(key));
    }
    // The rows taken out now, numbered as in the built rows: the n-th row left in `rows` is the
    // built row n plus the count of built rows taken out before it.
    QList<int> goneRows;
    goneRows.reserve(rows.m_goneRows.size() + goneNow.size());
    qsizetype before = 0;
    for (const int row : std::as_const(goneNow)) {
        for (; before < rows.m_goneRows.size() && rows.m_goneRows.at(before) <= row + before; ++before)
            goneRows.append(rows.m_goneRows.at(before));
        goneRows.append(int(row + before));
    }
    goneRows.append(rows.m_goneRows.mid(before));
    kept->m_goneRows = std::move(goneRows);
    if (kept->m_goneRows.size() + kept->m_replaced.size() >
        std::max(patchedRowsBeforeRebuild, kept->items.size() / 8))
        kept->rebuildLookups();
    return kept;
}
