#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The symbols a journal's icon can be chosen from, and how a stored icon name is shown. The
// stored name is kept verbatim (the companion app shares it) but only ever looked up in the
// symbol table, never turned into a path.
namespace JournalIcons {

// The sixteen symbols of the icon picker, row by row.
const QStringList& availableIcons();

inline const QString defaultIcon = QStringLiteral("book.closed.fill");

// The symbol to draw for a stored icon name: the name when the symbol table knows it, else the
// closed book.
QString symbolFor(const std::optional<QString>& iconName);

} // namespace JournalIcons
