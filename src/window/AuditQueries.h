#pragma once

#include "window/NavigationEnums.h"

#include <QString>

// The audit filters as SQL, shared by the sidebar's counts and the audit list's loads so that a
// badge and the list it opens always agree on what an entry fails.
//
// Every condition is about one live entry of the table `JournalEntry` under the alias `e`. The
// texts are constants; the only value they need (the blank characters of "No Text") is bound as
// a parameter.
namespace AuditQueries {

// What marks a conflicted copy: the sync merge appends it to the incoming title.
inline const QString conflictedCopySuffix = QStringLiteral(" (Conflicted Copy)");

// The characters trimmed from both ends of a body before it counts as blank: Unicode white
// space and line breaks (Z* categories, the C0 breaks and NEL), as people mean "no text".
QString blankCharacters();

// The SQL condition that an entry `e` fails the filter's test; for `conflicted`, that `e` is a
// copy (the audit list then adds each copy's source). `needsBlankCharacters` tells whether the
// condition takes blankCharacters() as its one parameter.
QString condition(AuditFilterType filter, bool* needsBlankCharacters = nullptr);

} // namespace AuditQueries
