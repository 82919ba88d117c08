#include "entrylist/EntryTableRows.h"

#include "platform/DateStyle.h"

#include <algorithm>

QString EntryTableRows::monthTitle(const QDateTime& monthStart) {
    return DateStyle::monthAndYear(monthStart.toLocalTime().date());
}

std::shared_ptr<const EntryTableRows> EntryTableRows::build(const QList<MonthSectionDTO>& sections) {
    auto rows = std::make_shared<EntryTableRows>();
    qsizetype count = sections.size();
    for (const MonthSectionDTO& section : sections)
        count += section.dtos.size();
    rows->items.reserve(count);
    rows->dtoLookup.reserve(count - sections.size());
    rows->rowOfEntry.reserve(count - sections.size());
    rows->headerRows.reserve(sections.size());
    for (const MonthSectionDTO& section : sections) {
        const qint64 key = section.date.toMSecsSinceEpoch();
        rows->headerTitles.insert(key, monthTitle(section.date));
        rows->headerRows.append(int(rows->items.size()));
        rows->items.append({Kind::header, key, QUuid()});
        for (const EntryListDTORef& row : section.dtos) {
            rows->dtoLookup.insert(row->uuid, row);
            if (!rows->rowOfEntry.contains(row->uuid))
                rows->rowOfEntry.insert(row->uuid, int(rows->items.size()));
            rows->items.append({Kind::entry, 0, row->uuid});
        }
    }
    return rows;
}

std::shared_ptr<const EntryTableRows>
EntryTableRows::withoutEntries(const EntryTableRows& rows, const QSet<QUuid>& entryIDs,
                               const QHash<QUuid, EntryListDTORef>& replaced) {
    int firstRow = -1;
    for (const QUuid& entryID : entryIDs) {
        const auto found = rows.rowOfEntry.constFind(entryID);
        if (found != rows.rowOfEntry.cend() && (firstRow < 0 || found.value() < firstRow))
            firstRow = found.value();
    }
    if (firstRow < 0)
        return nullptr;
    auto kept = std::make_shared<EntryTableRows>();
    kept->dtoLookup = rows.dtoLookup;
    kept->rowOfEntry = rows.rowOfEntry;
    for (const QUuid& entryID : entryIDs) {
        kept->dtoLookup.remove(entryID);
        kept->rowOfEntry.remove(entryID);
    }
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it) {
        if (!entryIDs.contains(it.key()) && kept->dtoLookup.contains(it.key()))
            kept->dtoLookup.insert(it.key(), it.value());
    }
    // Everything before the month of the first row of those entries stays where it is.
    const auto month = std::upper_bound(rows.headerRows.cbegin(), rows.headerRows.cend(), firstRow);
    const qsizetype start = month == rows.headerRows.cbegin() ? 0 : *(month - 1);
    kept->items = rows.items.mid(0, start);
    kept->items.reserve(rows.items.size());
    kept->headerRows =
        rows.headerRows.mid(0, month == rows.headerRows.cbegin() ? 0 : month - rows.headerRows.cbegin() - 1);
    kept->headerRows.reserve(rows.headerRows.size());
    const qsizetype count = rows.items.size();
    for (qsizetype i = start; i < count;) {
        // One month: its header (none before the first header) and the entry rows up to the next.
        qsizetype end = i;
        const bool header = rows.items.at(i).kind == Kind::header;
        if (header)
            ++end;
        bool keptAny = false, removedAny = false;
        for (; end < count && rows.items.at(end).kind == Kind::entry; ++end)
            (entryIDs.contains(rows.items.at(end).uuid) ? removedAny : keptAny) = true;
        if (header && (keptAny || !removedAny)) {
            kept->headerRows.append(int(kept->items.size()));
            kept->items.append(rows.items.at(i));
        }
        for (qsizetype j = header ? i + 1 : i; j < end; ++j) {
            const Item& item = rows.items.at(j);
            if (entryIDs.contains(item.uuid))
                continue;
            const int row = int(kept->items.size());
            if (row != j && rows.rowOfEntry.value(item.uuid, -1) == j)
                kept->rowOfEntry.insert(item.uuid, row);
            kept->items.append(item);
        }
        i = end;
    }
    for (const int row : std::as_const(kept->headerRows)) {
        const qint64 key = kept->items.at(row).headerDate;
        kept->headerTitles.insert(key, rows.headerTitles.value(key));
    }
    return kept;
}
