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
    qsizetype count = sections.size();
    for (const MonthSectionDTO& section : sections)
        count += section.dtos.size();
    rows->items.reserve(count);
    rows->headerRows.reserve(sections.size());
    for (const MonthSectionDTO& section : sections) {
        const qint64 key = section.date.toMSecsSinceEpoch();
        rows->headerTitles.insert(key, monthTitle(section.date));
        rows->headerRows.append(int(rows->items.size()));
        rows->items.append({Kind::header, key, QUuid()});
        for (const EntryListDTORef& row : section.dtos)
            rows->items.append({Kind::entry, 0, row->uuid});
    }
    rows->m_built = lookupsOf(sections);
    return rows;
}

std::shared_ptr<const EntryTableRows::Lookups>
EntryTableRows::lookupsOf(const QList<MonthSectionDTO>& sections) {
    auto lookups = std::make_shared<Lookups>();
    qsizetype count = 0;
    for (const MonthSectionDTO& section : sections)
        count += section.dtos.size();
    lookups->models.reserve(count);
    lookups->firstRows.reserve(count);
    int at = 0;
    for (const MonthSectionDTO& section : sections) {
        ++at; // the month's header
        for (const EntryListDTORef& row : section.dtos) {
            lookups->models.insert(row->uuid, row);
            // Every month starts with its header, so no entry's row is row 0: 0 is "not yet".
            int& first = lookups->firstRows[row->uuid];
            if (first == 0)
                first = at;
            ++at;
        }
    }
    return lookups;
}

EntryListDTORef EntryTableRows::rowModel(const QUuid& entryID) const {
    const auto added = m_added.constFind(entryID);
    if (added != m_added.cend())
        return added.value();
    if (m_gone.contains(entryID))
        return nullptr;
    const auto replaced = m_replaced.constFind(entryID);
    if (replaced != m_replaced.cend())
        return replaced.value();
    return m_built->models.value(entryID);
}

int EntryTableRows::rowOfBuilt(int built) const {
    // Its place among the built rows still here...
    const int kept =
        built - int(std::lower_bound(m_goneRows.cbegin(), m_goneRows.cend(), built) - m_goneRows.cbegin());
    // ...after every row put in before it: the rows put in before the kept row k are those whose
    // row less the rows put in before them is at most k (that difference never decreases).
    qsizetype low = 0, high = m_addedRows.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (m_addedRows.at(middle) - middle <= kept)
            low = middle + 1;
        else
            high = middle;
    }
    return kept + int(low);
}

int EntryTableRows::rowOf(const QUuid& entryID) const {
    int first = -1;
    if (m_added.contains(entryID)) {
        for (const int row : m_addedRows) {
            const Item& item = items.at(row);
            if (item.kind == Kind::entry && item.uuid == entryID) {
                first = row;
                break;
            }
        }
    }
    if (!m_gone.contains(entryID)) {
        const auto found = m_built->firstRows.constFind(entryID);
        if (found != m_built->firstRows.cend()) {
            const int row = rowOfBuilt(found.value());
            first = first < 0 ? row : std::min(first, row);
        }
    }
    return first;
}

void EntryTableRows::rebuildLookups(const QList<MonthSectionDTO>& sections) {
    m_built = lookupsOf(sections);
    m_gone.clear();
    m_replaced.clear();
    m_goneRows.clear();
    m_added.clear();
    m_addedRows.clear();
}

std::shared_ptr<const EntryTableRows> EntryTableRows::edited(const EntryTableRows& rows,
                                                             const QList<MonthSectionDTO>& sections,
                                                             qsizetype fromSection,
                                                             const QSet<QUuid>& removed,
                                                             const QHash<QUuid, EntryListDTORef>& replaced) {
    fromSection = std::clamp<qsizetype>(fromSection, 0, std::min(sections.size(), rows.headerRows.size()));
    // The month of the first row taken out starts the walk at the latest.
    for (const QUuid& entryID : removed) {
        const int row = rows.rowOf(entryID);
        if (row < 0)
            continue;
        const auto month = std::upper_bound(rows.headerRows.cbegin(), rows.headerRows.cend(), row);
        fromSection =
            std::min<qsizetype>(fromSection, std::max<qsizetype>(0, month - rows.headerRows.cbegin() - 1));
    }
    // The months before it must be those the rows show; if not, the rows are not the sections'.
    for (qsizetype s = 0; s < fromSection; ++s) {
        if (rows.items.at(rows.headerRows.at(s)).headerDate != sections.at(s).date.toMSecsSinceEpoch())
            return build(sections);
    }
    const qsizetype start =
        fromSection < rows.headerRows.size() ? rows.headerRows.at(fromSection) : rows.items.size();
    qsizetype count = start;
    QSet<qint64> newMonths;
    for (qsizetype s = fromSection; s < sections.size(); ++s) {
        count += 1 + sections.at(s).dtos.size();
        newMonths.insert(sections.at(s).date.toMSecsSinceEpoch());
    }

    auto made = std::make_shared<EntryTableRows>();
    made->m_built = rows.m_built;
    made->m_gone = rows.m_gone;
    made->m_replaced = rows.m_replaced;
    made->m_added = rows.m_added;
    for (const QUuid& entryID : removed) {
        made->m_replaced.remove(entryID);
        made->m_added.remove(entryID);
        if (rows.m_built->firstRows.contains(entryID))
            made->m_gone.insert(entryID);
    }
    made->items = rows.items.mid(0, start);
    made->items.reserve(count);
    made->headerRows = rows.headerRows.mid(0, fromSection);
    made->headerRows.reserve(sections.size());
    made->headerTitles = rows.headerTitles;

    // One entry (a deletion from the list) is told by its id alone, without a lookup per row.
    const QUuid only = removed.size() == 1 ? *removed.cbegin() : QUuid();
    const auto leaves = [&](const Item& item) {
        if (item.kind == Kind::header)
            return !newMonths.contains(item.headerDate);
        return only.isNull() ? removed.contains(item.uuid) : item.uuid == only;
    };
    // The rows of `rows` from `start` on are either taken out or kept in their order; every other
    // row of the sections is put in.
    const qsizetype oldCount = rows.items.size();
    qsizetype next = start; // the first row of `rows` not yet taken out or kept
    const QList<int>& oldAdded = rows.m_addedRows;
    qsizetype oldAddedAt =
        std::lower_bound(oldAdded.cbegin(), oldAdded.cend(), int(start)) - oldAdded.cbegin();
    const auto wasAdded = [&](qsizetype row) {
        for (; oldAddedAt < oldAdded.size() && oldAdded.at(oldAddedAt) < row; ++oldAddedAt) {
        }
        return oldAddedAt < oldAdded.size() && oldAdded.at(oldAddedAt) == row;
    };
    QList<int> goneNow; // rows of `rows` taken out, ascending
    QList<int> addedRows = oldAdded.mid(0, oldAddedAt);
    const auto place = [&](const Item& item, const EntryListDTORef& model) {
        for (; next < oldCount && leaves(rows.items.at(next)); ++next)
            goneNow.append(int(next));
        const int at = int(made->items.size());
        if (next < oldCount && rows.items.at(next) == item) {
            if (wasAdded(next))
                addedRows.append(at);
            ++next;
        } else {
            addedRows.append(at);
            if (model)
                made->m_added.insert(model->uuid, model); // a later row of the entry wins
        }
        made->items.append(item);
    };
    for (qsizetype s = fromSection; s < sections.size(); ++s) {
        const MonthSectionDTO& section = sections.at(s);
        const qint64 key = section.date.toMSecsSinceEpoch();
        made->headerRows.append(int(made->items.size()));
        if (!made->headerTitles.contains(key))
            made->headerTitles.insert(key, monthTitle(section.date));
        place({Kind::header, key, QUuid()}, nullptr);
        for (const EntryListDTORef& row : section.dtos)
            place({Kind::entry, 0, row->uuid}, row);
    }
    for (; next < oldCount; ++next) {
        if (!leaves(rows.items.at(next)))
            return build(sections); // a row kept out of order: not a change of these rows
        goneNow.append(int(next));
    }
    for (const int row : std::as_const(goneNow)) {
        const Item& item = rows.items.at(row);
        if (item.kind == Kind::header)
            made->headerTitles.remove(item.headerDate);
    }

    // The rows taken out now that were built, numbered as in the built rows: a built row kept in
    // `rows` is numbered there by its rank among the kept built rows plus the rows put in before
    // it, and the n-th kept built row is built row n plus the built rows taken out before it.
    QList<int> goneRows;
    goneRows.reserve(rows.m_goneRows.size() + goneNow.size());
    qsizetype before = 0;
    qsizetype addedBefore = 0;
    for (const int row : std::as_const(goneNow)) {
        for (; addedBefore < oldAdded.size() && oldAdded.at(addedBefore) < row; ++addedBefore) {
        }
        if (addedBefore < oldAdded.size() && oldAdded.at(addedBefore) == row)
            continue; // put in since the lookups were built: nothing of them to forget
        const qsizetype rank = row - addedBefore;
        for (; before < rows.m_goneRows.size() && rows.m_goneRows.at(before) <= rank + before; ++before)
            goneRows.append(rows.m_goneRows.at(before));
        goneRows.append(int(rank + before));
    }
    goneRows.append(rows.m_goneRows.mid(before));
    made->m_goneRows = std::move(goneRows);
    made->m_addedRows = std::move(addedRows);

    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it) {
        if (const auto added = made->m_added.find(it.key()); added != made->m_added.end())
            added.value() = it.value();
        else if (!made->m_gone.contains(it.key()) && made->m_built->firstRows.contains(it.key()))
            made->m_replaced.insert(it.key(), it.value());
    }
    if (made->m_goneRows.size() + made->m_replaced.size() + made->m_addedRows.size() >
        std::max(patchedRowsBeforeRebuild, made->items.size() / 8))
        made->rebuildLookups(sections);
    return made;
}
