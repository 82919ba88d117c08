#include "entrylist/EntryFilter.h"

#include "entrylist/EntryRows.h"
#include "platform/BackgroundWork.h"
#include "platform/SpilledTexts.h"
#include "platform/TextFolding.h"

#include <memory>
#include <vector>

namespace EntryFilter {

namespace {

// Reads the rows' search forms, wherever they are kept, a stretch of a file at a time.
class SearchFormReader {
public:
    // The title's and the snippet's search forms of a row, valid until the next call; none when
    // they cannot be read back.
    std::optional<std::pair<QStringView, QStringView>> forms(const EntryListDTO& row) {
        if (!m_reader || m_reader->texts() != row.searchForms.get())
            m_reader = readerOf(row.searchForms);
        const std::optional<QStringView> both =
            m_reader->text(row.searchPlace, qint64(row.searchTitleLength) + row.searchSnippetLength);
        if (!both)
            return std::nullopt;
        return std::pair(both->first(row.searchTitleLength), both->sliced(row.searchTitleLength));
    }

private:
    // Rows may come from several reads, and each new row of a change from a read of its own: a few
    // readers are kept, the one used longest ago making room, so that neither the look-up nor the
    // windows they keep grow with the rows.
    SpilledTexts::Reader* readerOf(const std::shared_ptr<const SpilledTexts>& texts) {
        for (auto& reader : m_readers) {
            if (reader->texts() == texts.get())
                return reader.get();
        }
        if (m_readers.size() < keptReaders) {
            m_readers.push_back(std::make_unique<SpilledTexts::Reader>(texts));
            return m_readers.back().get();
        }
        auto& replaced = m_readers[m_nextReplaced];
        m_nextReplaced = (m_nextReplaced + 1) % keptReaders;
        replaced = std::make_unique<SpilledTexts::Reader>(texts);
        return replaced.get();
    }

    static constexpr size_t keptReaders = 8;
    std::vector<std::unique_ptr<SpilledTexts::Reader>> m_readers;
    size_t m_nextReplaced = 0;
    SpilledTexts::Reader* m_reader = nullptr;
};

// `needle` is the search text in its search form, folded once per pass.
bool matchesFolded(const EntryListDTO& row, const QString& needle, const std::optional<QString>& tagName,
                   SearchFormReader& forms) {
    if (!needle.isEmpty()) {
        if (row.searchForms) {
            const auto kept = forms.forms(row);
            if (!kept || (!TextFolding::containsSearchForm(kept->first, needle) &&
                          !TextFolding::containsSearchForm(kept->second, needle)))
                return false;
        } else if (!TextFolding::containsSearchForm(TextFolding::searchForm(row.title), needle) &&
                   !TextFolding::containsSearchForm(TextFolding::searchForm(row.previewSnippet()), needle)) {
            return false;
        }
    }
    return !tagName || row.tagNames.contains(*tagName);
}

} // namespace

bool matches(const EntryListDTO& row, const QString& searchText, const std::optional<QString>& tagName) {
    SearchFormReader forms;
    return matchesFolded(row, TextFolding::searchForm(searchText), tagName, forms);
}

EntryListRows passing(const EntryListRows& rows, const QString& searchText,
                      const std::optional<QString>& tagName) {
    if (searchText.isEmpty() && !tagName)
        return rows;
    const QString needle = TextFolding::searchForm(searchText);
    SearchFormReader forms;
    EntryListRows kept;
    for (const EntryListDTORef& row : rows) {
        if (matchesFolded(*row, needle, tagName, forms))
            kept.append(row);
    }
    return kept;
}

Result filterAndGroup(const EntryListRows& rows, const QString& searchText,
                      const std::optional<QString>& tagName, const QTimeZone& zone) {
    EntryListRows kept;
    if (searchText.isEmpty() && !tagName) {
        kept = rows;
    } else {
        // The rows in stretches, each read and searched on whichever thread of the pool is free
        // (the search forms come from disk, a stretch of the file at a time), kept in order.
        constexpr qsizetype stretch = 4096;
        std::vector<EntryListRows> keptPerStretch(size_t((rows.size() + stretch - 1) / stretch));
        BackgroundWork::forEach(qsizetype(keptPerStretch.size()), [&](qsizetype s) {
            keptPerStretch[size_t(s)] = passing(rows.mid(s * stretch, stretch), searchText, tagName);
        });
        for (const EntryListRows& part : keptPerStretch)
            kept += part;
    }
    Result result;
    result.sections = EntryRows::groupByMonth(kept, zone);
    result.media = EntryRows::mediaRows(kept);
    result.tableRows = EntryTableRows::build(result.sections);
    return result;
}

} // namespace EntryFilter
