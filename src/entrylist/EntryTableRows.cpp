#include "entrylist/EntryTableRows.h"

#include "platform/DateStyle.h"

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
