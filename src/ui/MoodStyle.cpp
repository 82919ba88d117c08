/*
 * Maps a mood to its label, colour and symbol without keeping any state. The switches have no
 * default case, which lets a compiler warn when a new mood is not handled.
 */
#include "ui/MoodStyle.h"

#include "ui/EditorStyle.h"

namespace MoodStyle {

QString name(Mood mood) {
    QString text = MoodRaw::rawValue(mood);
    // Indexing the first character needs a non-empty string.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QColor color(Mood mood) {
    switch (mood) {
    case Mood::epic:
        return EditorStyle::green();
    case Mood::good:
        return EditorStyle::mint();
    case Mood::mid:
        return EditorStyle::yellow();
    case Mood::bad:
        return EditorStyle::orange();
    case Mood::terrible:
        return EditorStyle::red();
    }
    // A value outside the cases gives an invalid colour, which callers can detect with isValid().
    return QColor();
}

QString symbolName(Mood mood) {
    switch (mood) {
    case Mood::epic:
        return QStringLiteral("crown.fill");
    case Mood::good:
        return QStringLiteral("face.smiling");
    case Mood::mid:
        return QStringLiteral("theatermasks.fill");
    case Mood::bad:
        return QStringLiteral("hand.thumbsdown.fill");
    case Mood::terrible:
        return QStringLiteral("toilet.fill");
    }
    return QString();
}

} // namespace MoodStyle
