#pragma once

#include <QString>

// A count with its noun, singular for one: "1 day", "2 days", "0 entries".
inline QString countText(qint64 count, const QString& one, const QString& many) {
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}
