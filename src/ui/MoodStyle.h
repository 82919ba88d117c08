#pragma once

#include "store/Mood.h"

#include <QColor>
#include <QString>

// How a mood is shown wherever it appears: its name, colour and symbol.
namespace MoodStyle {

// The raw value with its first letter in upper case ("Epic").
QString name(Mood mood);
// Epic green, good mint, mid yellow, bad orange, terrible red.
QColor color(Mood mood);
// The system symbol name ("crown.fill" for epic).
QString symbolName(Mood mood);

} // namespace MoodStyle
