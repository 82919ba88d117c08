#pragma once

#include <QString>
#include <QStringList>

// SQL conditions on one row of JournalEntry that lists and counts share, with the partial indexes
// the store keeps for them. A query whose WHERE holds "trashedDate IS NULL AND" one of these
// conditions, written with the same column prefix as here (none), is answered from the index
// without reading the entries' text.
//
// `prefix` is a table alias with its dot ("e.") or empty.
namespace EntryConditions {

// What marks a conflicted copy: the sync merge appends it to the incoming title.
inline const QString conflictedCopySuffix = QStringLiteral(" (Conflicted Copy)");

// The characters that do not make a body text: Unicode white space and line breaks (the Z*
// categories, the C0 breaks and NEL).
QString blankCharacters();
// A GLOB pattern that holds for a text with at least one other character; unlike trimming, the
// match stops at the first such character and copies nothing.
QString textPattern();

QString withoutMood(const QString& prefix = QString());
QString conflictedCopy(const QString& prefix = QString());
QString withoutText(const QString& prefix = QString());

// CREATE INDEX IF NOT EXISTS statements for the partial indexes of live entries under the three
// conditions above.
QStringList indexStatements();

// The rows (pk) of the live entries that fail the condition, read through its partial index.
// (Named, because without statistics the planner would rather take the trashedDate index and read
// every row.)
QString liveRowsWithoutMoodSql();
QString liveRowsOfConflictedCopiesSql();
QString liveRowsWithoutTextSql();

// The same conditions on an entry in memory, as the SQL above decides them on its stored row.
bool isConflictedCopy(const QString& title);
bool isWithoutText(const QString& bodyText);

} // namespace EntryConditions
