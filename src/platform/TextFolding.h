#pragma once

#include <QString>

// Text compared as people mean it, through ICU: the same words however they were typed.
namespace TextFolding {

// The form a text is searched in: composed (NFC), so an accent typed as a letter of its own
// and one typed after its letter are the same character, and fully case-folded, so "STRASSE"
// and "straße" read alike. Accents stay significant. Thread-safe.
QString searchForm(const QString& text);

// Whether `text` holds `needle`, both in their search form. A match that ends inside a letter
// (before an accent the letter carries) does not count: "cafe" is not found in "café".
bool containsSearchForm(QStringView text, QStringView needle);

// A text without its accents and in folded case, for names people type with or without them:
// "Zürich" and "ZURICH" read "zurich", "Kraków" "krakow", "Gdańsk" "gdansk", "Malmö" "malmo".
// Letters that are no accented letter get their usual Latin spelling (ł l, ø o, ß ss).
// Thread-safe.
QString withoutAccents(const QString& text);

} // namespace TextFolding
