#include "window/AuditQueries.h"

#include "store/ModelContext.h"

#include <exception>

namespace AuditQueries {

QString blankCharacters() {
    static const QString characters = [] {
        QString text;
        for (char16_t c = 0x0009; c <= 0x000D; ++c)
            text += QChar(c);
        text += QChar(0x0020);
        text += QChar(0x0085);
        text += QChar(0x00A0);
        text += QChar(0x1680);
        for (char16_t c = 0x2000; c <= 0x200A; ++c)
            text += QChar(c);
        text += QChar(0x2028);
        text += QChar(0x2029);
        text += QChar(0x202F);
        text += QChar(0x205F);
        text += QChar(0x3000);
        return text;
    }();
    return characters;
}

QString textPattern() {
    static const QString pattern = QStringLiteral("*[^") + blankCharacters() + QStringLiteral("]*");
    return pattern;
}

QString condition(AuditFilterType filter, bool* needsTextPattern) {
    if (needsTextPattern)
        *needsTextPattern = filter == AuditFilterType::noText;
    switch (filter) {
    case AuditFilterType::noMedia:
        return QStringLiteral("NOT EXISTS (SELECT 1 FROM Attachment a WHERE a.entry = e.pk)");
    case AuditFilterType::noTags:
        return QStringLiteral("NOT EXISTS (SELECT 1 FROM JournalEntry_tags t WHERE t.entry = e.pk)");
    case AuditFilterType::noText:
        return QStringLiteral("NOT (e.bodyText GLOB ?)");
    case AuditFilterType::noMood:
        // Any stored text is a mood here, the empty one and unknown ones included.
        return QStringLiteral("e.moodRaw IS NULL");
    case AuditFilterType::conflicted:
        // GLOB is case-sensitive and the suffix holds none of its special characters.
        return QStringLiteral("e.title GLOB '* (Conflicted Copy)'");
    }
    return QStringLiteral("0");
}

void enableLargeReads(ModelContext& context) {
    try {
        context.query(QStringLiteral("PRAGMA mmap_size = 1073741824"));
    } catch (const std::exception&) {
    }
}

} // namespace AuditQueries
