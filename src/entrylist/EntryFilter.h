#pragma once

#include "entrylist/EntryTableRows.h"
#include "navigation/EntryListDTO.h"
#include "navigation/MonthSectionDTO.h"

#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// The entry column's filtering pass: the search text and the tag filter applied to a journal's
// rows, then the kept rows grouped into months and listed for the media grid. Pure; run it off
// the main thread.
namespace EntryFilter {

struct Result {
    QList<MonthSectionDTO> sections;                 // the table's and the calendar's rows
    EntryListRows media;                             // the media grid's rows
    std::shared_ptr<const EntryTableRows> tableRows; // the sections as table rows
};

// Whether a row passes: the search text (used as given, never trimmed; empty passes all) found in
// the title or the snippet, letter case aside but accents significant, however the text was typed
// (composed or decomposed accents, "STRASSE" for "straße"); and, when a tag name is given, the
// row carrying a tag of exactly that name.
bool matches(const EntryListDTO& row, const QString& searchText, const std::optional<QString>& tagName);

// The rows that pass, in their order; the search forms of rows read together are read a stretch
// of their file at a time.
EntryListRows passing(const EntryListRows& rows, const QString& searchText,
                      const std::optional<QString>& tagName);

// The rows that pass, grouped by month in `zone` (also as table rows), and those of them with a
// thumbnail, newest first.
Result filterAndGroup(const EntryListRows& rows, const QString& searchText,
                      const std::optional<QString>& tagName, const QTimeZone& zone);

} // namespace EntryFilter
