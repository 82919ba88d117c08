#include "entrylist/EntryFilter.h"

#include "entrylist/EntryRows.h"

namespace EntryFilter {

bool matches(const EntryListDTO& row, const QString& searchText, const std::optional<QString>& tagName) {
    if (!searchText.isEmpty() && !row.title.contains(searchText, Qt::CaseInsensitive) &&
        !row.previewSnippet.contains(searchText, Qt::CaseInsensitive))
        return false;
    return !tagName || row.tagNames.contains(*tagName);
}

Result filterAndGroup(const EntryListRows& rows, const QString& searchText,
                      const std::optional<QString>& tagName, const QTimeZone& zone) {
    EntryListRows kept;
    if (searchText.isEmpty() && !tagName) {
        kept = rows;
    } else {
        kept.reserve(rows.size());
        for (const EntryListDTORef& row : rows) {
            if (matches(*row, searchText, tagName))
                kept.append(row);
        }
    }
    Result result;
    result.sections = EntryRows::groupByMonth(kept, zone);
    result.media = EntryRows::mediaRows(kept);
    result.tableRows = EntryTableRows::build(result.sections);
    return result;
}

} // namespace EntryFilter
