#pragma once

#include <QList>
#include <QString>

#include <optional>

// An entry's mood, stored as its raw value in JournalEntry::moodRaw.
enum class Mood { epic, good, mid, bad, terrible };

namespace MoodRaw {

// All cases in their fixed order.
inline const QList<Mood>& allCases() {
    static const QList<Mood> cases{Mood::epic, Mood::good, Mood::mid, Mood::bad, Mood::terrible};
    return cases;
}

inline QString rawValue(Mood mood) {
    switch (mood) {
    case Mood::epic:
        return QStringLiteral("epic");
    case Mood::good:
        return QStringLiteral("good");
    case Mood::mid:
        return QStringLiteral("mid");
    case Mood::bad:
        return QStringLiteral("bad");
    case Mood::terrible:
        return QStringLiteral("terrible");
    }
    return QString();
}

// The case whose raw value equals the text exactly (letter case matters), else none.
inline std::optional<Mood> fromRawValue(const QString& raw) {
    for (Mood mood : allCases()) {
        if (rawValue(mood) == raw)
            return mood;
    }
    return std::nullopt;
}

} // namespace MoodRaw
