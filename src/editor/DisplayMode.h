#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the entry editor shows: the plain Markdown text with the formatting toolbar, or the
// rendered preview. Only the preview parses the body.
enum class DisplayMode { edit, preview };

namespace DisplayModeRaw {

// In the order the mode picker shows them.
inline const QList<DisplayMode>& allCases() {
    static const QList<DisplayMode> cases{DisplayMode::edit, DisplayMode::preview};
    return cases;
}

// "Edit" or "Preview": the picker's labels and the identity.
inline QString rawValue(DisplayMode mode) {
    return mode == DisplayMode::edit ? QStringLiteral("Edit") : QStringLiteral("Preview");
}

// Exact, case-sensitive match of a raw value, else none.
inline std::optional<DisplayMode> fromRawValue(const QString& raw) {
    for (DisplayMode mode : allCases()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace DisplayModeRaw
