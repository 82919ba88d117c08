#pragma once

#include "navigation/EntryListDTO.h"

#include <QDateTime>
#include <QString>

// The texts of one entry row, as the entry table draws them.
namespace EntryRowTexts {

// The title, or "Untitled Entry" for an empty one; a title of spaces stays as it is.
QString title(const EntryListDTO& row);
// The place name and the weather summary, each left out when absent or empty, joined by ", ".
QString locationWeatherLine(const EntryListDTO& row);
// "#" before each tag name, in the row's order, joined by one space.
QString tagLine(const EntryListDTO& row);
// The abbreviated weekday in capitals ("TUE" in English) and the two-digit day ("05"), in the
// user's locale and time zone.
QString weekday(const QDateTime& date);
QString day(const QDateTime& date);

} // namespace EntryRowTexts
