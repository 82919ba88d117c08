/*
 * Defines three conditions on entries (no mood, conflicted copy, no text) as SQL text, and the
 * last two also as C++ tests. The same SQL goes into the partial indexes and into the queries that
 * name them. The C++ tests follow GLOB's reading of a text, so both sides must be changed
 * together.
 */
#include "store/EntryConditions.h"

#include <algorithm>

namespace EntryConditions {

QString blankCharacters() {
    // Built once, 25 characters in all. None of them is a quote, "]" or "^", so the set can stand
    // inside the GLOB class and the quoted SQL. The zero-width space U+200B is not among them and
    // counts as text.
    static const QString characters = [] {
        QString text;
        for (char16_t c = 0x0009; c <= 0x000D; ++c)
            text += QChar(c);
        for (char16_t c : {u'\u0020', u'\u0085', u'\u00A0', u'\u1680'})
            text += QChar(c);
        for (char16_t c = 0x2000; c <= 0x200A; ++c)
            text += QChar(c);
        for (char16_t c : {u'\u2028', u'\u2029', u'\u202F', u'\u205F', u'\u3000'})
            text += QChar(c);
        return text;
    }();
    return characters;
}

QString textPattern() {
    // Matches a text with at least one character outside the set: " a" matches, while " " and the
    // empty text do not.
    static const QString pattern = QStringLiteral("*[^") + blankCharacters() + QStringLiteral("]*");
    return pattern;
}

QString withoutMood(const QString& prefix) {
    return prefix + QStringLiteral("moodRaw IS NULL");
}

QString conflictedCopy(const QString& prefix) {
    // GLOB is case-sensitive, and the suffix holds none of its special characters.
    return prefix + QStringLiteral("title GLOB '*") + conflictedCopySuffix + QStringLiteral("'");
}

QString withoutText(const QString& prefix) {
    // The pattern is our own constant (no quote in it), written out so an index can carry it.
    return QStringLiteral("NOT (") + prefix + QStringLiteral("bodyText GLOB '") + textPattern() +
           QStringLiteral("')");
}

namespace {

const QString withoutMoodIndex = QStringLiteral("JournalEntry_liveWithoutMood");
const QString conflictedCopyIndex = QStringLiteral("JournalEntry_liveConflictedCopy");
const QString withoutTextIndex = QStringLiteral("JournalEntry_liveWithoutText");

QString rowsThrough(const QString& index, const QString& condition) {
    // INDEXED BY makes SQLite reject the statement when the index is absent or unusable, instead
    // of scanning the table. The WHERE terms must therefore stay the same as the index's.
    return QStringLiteral("SELECT pk FROM JournalEntry INDEXED BY %1 WHERE trashedDate IS NULL AND %2")
        .arg(index, condition);
}

} // namespace

QStringList indexStatements() {
    // IF NOT EXISTS leaves an index of the same name as it is, so a changed condition does not
    // reach a store that already has the index.
    const QString statement = QStringLiteral(
        "CREATE INDEX IF NOT EXISTS %1 ON JournalEntry (journal) WHERE trashedDate IS NULL AND %2");
    return {statement.arg(withoutMoodIndex, withoutMood()),
            statement.arg(conflictedCopyIndex, conflictedCopy()),
            statement.arg(withoutTextIndex, withoutText())};
}

QString liveRowsWithoutMoodSql() {
    return rowsThrough(withoutMoodIndex, withoutMood());
}

QString liveRowsOfConflictedCopiesSql() {
    return rowsThrough(conflictedCopyIndex, conflictedCopy());
}

QString liveRowsWithoutTextSql() {
    return rowsThrough(withoutTextIndex, withoutText());
}

namespace {

// GLOB reads a text up to its first NUL.
QStringView asGlobReadsIt(const QString& text) {
    // The result is a view into `text`, which must outlive it.
    const qsizetype end = text.indexOf(QChar(u'\0'));
    return end < 0 ? QStringView(text) : QStringView(text).first(end);
}

} // namespace

bool isConflictedCopy(const QString& title) {
    return asGlobReadsIt(title).endsWith(conflictedCopySuffix, Qt::CaseSensitive);
}

bool isWithoutText(const QString& bodyText) {
    // GLOB's class compares whole characters: a surrogate pair is one character, never blank.
    const QString& blank = blankCharacters();
    const QStringView text = asGlobReadsIt(bodyText);
    // True for an empty view, as in SQL, where the pattern needs one character to match.
    return std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return blank.contains(c); });
}

} // namespace EntryConditions
