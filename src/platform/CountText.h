#pragma once

#include <QLocale>
#include <QString>

// A count with its noun, singular for one: "1 day", "2 days", "0 entries".
inline QString countText(qint64 count, const QString& one, const QString& many) {
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

// A number in the locale's digits, without grouping separators: "2026", "٢٠٢٦" in Arabic.
inline QString plainNumber(qint64 number, QLocale locale = QLocale()) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(number);
}
