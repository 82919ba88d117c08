#pragma once

#include <QList>
#include <QString>

#include <optional>

// Small enumerations shared by the main window, the entry list, the audit list and the import
// sheet. The text-valued ones are identified by their raw value (also their id) and list their
// cases in declaration order.

// What the detail column shows for a selected journal: its entries or its map.
enum class MainViewMode { list, map };

// The entry column's display mode.
enum class Column2ViewMode { list, calendar, media };

// The audit lists of the sidebar, in the order the sidebar shows them.
enum class AuditFilterType { noMedia, noTags, noText, noMood, conflicted };

// Where the Day One import puts its entries.
enum class ImportTargetOption { existing, createNew };

// Where the caret stands when an entry's body takes the keyboard: at the end (an entry made just
// now, a template appended, an entry restored: ready to write on), or where it was last left in
// that entry (at the end of one not written in yet).
enum class CaretPlacement { atEnd, asLeft };

namespace Column2ViewModeRaw {

inline const QList<Column2ViewMode>& allCases() {
    static const QList<Column2ViewMode> cases{Column2ViewMode::list, Column2ViewMode::calendar,
                                              Column2ViewMode::media};
    return cases;
}

inline QString rawValue(Column2ViewMode mode) {
    switch (mode) {
    case Column2ViewMode::list:
        return QStringLiteral("List");
    case Column2ViewMode::calendar:
        return QStringLiteral("Calendar");
    case Column2ViewMode::media:
        return QStringLiteral("Media");
    }
    return QString();
}

// The case whose raw value equals the whole text exactly (letter case matters), else none.
inline std::optional<Column2ViewMode> fromRawValue(const QString& raw) {
    for (Column2ViewMode mode : allCases()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

inline QString id(Column2ViewMode mode) {
    return rawValue(mode);
}

} // namespace Column2ViewModeRaw

namespace AuditFilterTypeRaw {

inline const QList<AuditFilterType>& allCases() {
    static const QList<AuditFilterType> cases{AuditFilterType::noMedia, AuditFilterType::noTags,
                                              AuditFilterType::noText, AuditFilterType::noMood,
                                              AuditFilterType::conflicted};
    return cases;
}

inline QString rawValue(AuditFilterType filter) {
    switch (filter) {
    case AuditFilterType::noMedia:
        return QStringLiteral("No Media");
    case AuditFilterType::noTags:
        return QStringLiteral("No Tags");
    case AuditFilterType::noText:
        return QStringLiteral("No Text");
    case AuditFilterType::noMood:
        return QStringLiteral("No Mood");
    case AuditFilterType::conflicted:
        return QStringLiteral("Conflicted Copies");
    }
    return QString();
}

// The case whose raw value equals the whole text exactly (letter case matters), else none.
inline std::optional<AuditFilterType> fromRawValue(const QString& raw) {
    for (AuditFilterType filter : allCases()) {
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

inline QString id(AuditFilterType filter) {
    return rawValue(filter);
}

} // namespace AuditFilterTypeRaw
