/*
 * Gives each filter as a bare SQL expression, ready to be placed after `AND` in a query that names
 * the entry `e`, and tunes a connection for large reads.
 */
#include "window/AuditQueries.h"

#include "store/ModelContext.h"

#include <exception>

namespace AuditQueries {

QString condition(AuditFilterType filter) {
    switch (filter) {
    case AuditFilterType::noMedia:
        return QStringLiteral("NOT EXISTS (SELECT 1 FROM Attachment a WHERE a.entry = e.pk)");
    case AuditFilterType::noTags:
        return QStringLiteral("NOT EXISTS (SELECT 1 FROM JournalEntry_tags t WHERE t.entry = e.pk)");
    case AuditFilterType::noText:
        return EntryConditions::withoutText(QStringLiteral("e."));
    case AuditFilterType::noMood:
        // Any stored text is a mood here, the empty one and unknown ones included.
        return EntryConditions::withoutMood(QStringLiteral("e."));
    case AuditFilterType::conflicted:
        return EntryConditions::conflictedCopy(QStringLiteral("e."));
    }
    // Reached only by a value outside the enumerators; a false condition then matches no entry.
    return QStringLiteral("0");
}

void enableLargeReads(ModelContext& context) {
    try {
        // The limit is in bytes: 1024 * 1024 * 1024, or 1 GiB.
        context.query(QStringLiteral("PRAGMA mmap_size = 1073741824"));
    } catch (const std::exception&) {
    }
}

} // namespace AuditQueries
