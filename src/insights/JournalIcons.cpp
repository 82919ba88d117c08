/*
 * Keeps the fixed list of symbols offered for a journal's icon and turns a stored icon name into
 * one that can be drawn, falling back when the name is absent or unknown.
 */
#include "insights/JournalIcons.h"

#include "platform/SymbolIcon.h"

namespace JournalIcons {

const QStringList& availableIcons() {
    static const QStringList icons{
        QStringLiteral("book.closed.fill"),
        QStringLiteral("pawprint.fill"),
        QStringLiteral("bird.fill"),
        QStringLiteral("heart.fill"),
        QStringLiteral("star.fill"),
        QStringLiteral("sparkles"),
        QStringLiteral("globe"),
        QStringLiteral("camera.fill"),
        QStringLiteral("pencil.and.scribble"),
        QStringLiteral("map.fill"),
        QStringLiteral("sun.haze.fill"),
        QStringLiteral("moon.stars.fill"),
        QStringLiteral("leaf.fill"),
        QStringLiteral("bicycle"),
        QStringLiteral("figure.walk"),
        QStringLiteral("cloud.sun.fill"),
    };
    return icons;
}

QString symbolFor(const std::optional<QString>& iconName) {
    // The test is against the symbol table, not availableIcons(), so a known symbol outside the
    // picker's list is still drawn as stored.
    if (iconName && SymbolIcon::has(*iconName))
        return *iconName;
    return defaultIcon;
}

} // namespace JournalIcons
