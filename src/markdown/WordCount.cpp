#include "markdown/WordCount.h"

qint64 countWordsBetweenBlanks(QStringView text) {
    // Counting UTF-16 units gives the same runs as counting UTF-8 bytes: the four break
    // characters are single units in both, and no unit of another character equals them.
    qint64 words = 0;
    bool inWord = false;
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        const bool isBreak = unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
        if (!isBreak && !inWord)
            ++words;
        inWord = !isBreak;
    }
    return words;
}
