#include "importexport/TextLines.h"

namespace TextLines {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QStringList split(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        if (!isLineBreak(text.at(i)))
            continue;
        lines << text.mid(start, i - start);
        // Windows line ends are one break, so imported text keeps its paragraphs as written.
        if (text.at(i) == u'\r' && i + 1 < length && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

} // namespace TextLines
