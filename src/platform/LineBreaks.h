#pragma once

#include <QLatin1String>
#include <QString>

// The line breaks a user's text may hold, whatever wrote them (a sync, an import, a paste):
// "\r\n", "\n", "\r", vertical tab, form feed, U+0085, and the Unicode line and paragraph
// separators.
namespace LineBreaks {

// `text` with each line break replaced by `with` (a "\r\n" pair by one).
inline QString replaced(QString text, QChar with) {
    text.replace(QLatin1String("\r\n"), QString(with));
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = with;
    }
    return text;
}

} // namespace LineBreaks
