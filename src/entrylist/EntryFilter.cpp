#include "entrylist/EntryFilter.h"

#include "entrylist/EntryRows.h"
#include "platform/TextFolding.h"

namespace EntryFilter {

namespace {

// `needle` is the search text in its search form, folded once per pass.
bool matchesFolded(const EntryListDTO& row, const QString& needle, const std::optional<QString>& tagName) {
    if (!needle.isEmpty()) {
        const auto holds = [&](const std::optional<QString>& folded, const QString& text) {
            return TextFolding::containsSearchForm(folded ? *folded : TextFolding::searchForm(text), needle);
        };
        if (!holds(row.searchTitle, row.title) && !holds(row.searchSnippet, row.previewSnippet))
            return false;
    }
    return !tagName || row.tagNames.contains(*tagName);
}

} // namespace

bool matches(const EntryListDTO& row, const QString& searchText, const std::optional<QString>& tagName) {
    return matchesFolded(row, TextFolding::searchForm(searchText), tagName);
}

Result filterAndGroup(const EntryListRows& rows, const QString& searchText,
                      const std::optional<QString>& tagName, const QTimeZone& zone) {
    EntryListRows kept;
    if (searchText.isEmpty() && !tagName) {
        kept = rows;
    } else {
        kept.reserve(rows.size());
        const QString needle = TextFolding::searchForm(searchText);
        for (const EntryListDTORef& row : rows) {
            if (matchesFolded(*row, needle, tagName))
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
