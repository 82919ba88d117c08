#include "platform/MarkdownDestination.h"

namespace {

bool isAsciiPunctuation(char16_t c) {
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
           (c >= u'{' && c <= u'~');
}

// A backslash escapes the character after it when that is ASCII punctuation, and at the end it
// would escape the closing ">" or ")": only then must it be escaped itself.
bool backslashEscapes(const QString& text, qsizetype i) {
    return i + 1 >= text.size() || isAsciiPunctuation(text.at(i + 1).unicode());
}

// A bare destination ends at the first blank or unbalanced ")", and a leading "<" or an escaping
// backslash mean something there: such targets go between angle brackets.
bool needsBrackets(const QString& target) {
    for (qsizetype i = 0; i < target.size(); ++i) {
        const char16_t u = target.at(i).unicode();
        if (u <= 0x20 || u == 0x7F || u == u'(' || u == u')' || u == u'<' || u == u'>' ||
            (u == u'\\' && backslashEscapes(target, i)))
            return true;
    }
    return false;
}

} // namespace

namespace MarkdownDestination {

QString written(const QString& target) {
    if (!needsBrackets(target))
        return target;
    QString result;
    result.reserve(target.size() + 4);
    result += u'<';
    for (qsizetype i = 0; i < target.size(); ++i) {
        const QChar c = target.at(i);
        if (c == u'<' || c == u'>' || (c == u'\\' && backslashEscapes(target, i)))
            result += u'\\';
        result += c;
    }
    result += u'>';
    return result;
}

QString read(QStringView destination) {
    if (destination.size() >= 2 && destination.front() == u'<' && destination.back() == u'>')
        destination = destination.sliced(1, destination.size() - 2);
    if (!destination.contains(u'\\'))
        return destination.toString();
    QString result;
    result.reserve(destination.size());
    for (qsizetype i = 0; i < destination.size(); ++i) {
        if (destination[i] == u'\\' && i + 1 < destination.size() &&
            isAsciiPunctuation(destination[i + 1].unicode()))
            ++i;
        result += destination[i];
    }
    return result;
}

} // namespace MarkdownDestination
