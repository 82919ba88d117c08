#pragma once

#include <QRegularExpression>
#include <QString>

// The text with every match of `pattern` replaced by `replacement(match)`, taken exactly as it
// comes back: "$1" or "\1" in it is text, not a back-reference. Matches are found left to right
// without overlapping, over the original text.
template <class Replacement>
QString replaceEachMatch(const QString& text, const QRegularExpression& pattern, Replacement&& replacement) {
    QString result;
    qsizetype copied = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replacement(match);
        copied = match.capturedEnd();
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}
