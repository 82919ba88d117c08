#include "editor/CaretThroughChange.h"

#include <gtest/gtest.h>

namespace {

// `|` marks the caret in the text before and where it must be after.
struct Case {
    const char* name;
    QString before;
    QString after;
};

qsizetype caretOf(const QString& marked) {
    return marked.indexOf(QLatin1Char('|'));
}

QString unmarked(QString marked) {
    return marked.remove(QLatin1Char('|'));
}

} // namespace

// The caret stays at the same place in the text through a change made elsewhere: before it,
// after it, at it, around it, and through changes too large to compare.
TEST(CaretThroughChangeTest, TheCaretStaysAtTheSamePlaceInTheText) {
    const Case cases[] = {
        {"a repair shortens a word before it", QStringLiteral("Fir st body line.\nSecond| body line here."),
         QStringLiteral("First body line.\nSecond| body line here.")},
        {"a repair lengthens a word before it", QStringLiteral("[a](dayone://x) Second| line"),
         QStringLiteral("[a](quillnest://entry/x) Second| line")},
        {"the title cleaned before it", QStringLiteral("Day One: Hello  world l|ine."),
         QStringLiteral("Hello world l|ine.")},
        {"changes before and after it", QStringLiteral("one two| three four"),
         QStringLiteral("ONE-ish two| three FOUR!")},
        {"a change after it", QStringLiteral("keep| this and that"), QStringLiteral("keep| this or those")},
        {"text inserted right at it", QStringLiteral("ab|cd"), QStringLiteral("abXY|cd")},
        {"the character after it replaced", QStringLiteral("Hello |world"), QStringLiteral("Hello |World")},
        {"inside a word whose case changed", QStringLiteral("h|ello there"), QStringLiteral("H|ELLO there")},
        {"inside a stretch replaced by a shorter one", QStringLiteral("a bcd|ef g"),
         QStringLiteral("a XY| g")},
        {"inside a stretch that was removed", QStringLiteral("keep drop|ped keep"),
         QStringLiteral("keep | keep")},
        {"at the end, text appended", QStringLiteral("end|"), QStringLiteral("end and more|")},
        {"at the start, text put before", QStringLiteral("|start"), QStringLiteral("New |start")},
        {"in an emptied text", QStringLiteral("gone|"), QStringLiteral("|")},
        {"in a text filled from empty", QStringLiteral("|"), QStringLiteral("|all new")},
        {"in a stretch rewritten whole", QStringLiteral("h|ello world"), QStringLiteral("H|ELLO there")},
        {"the same text", QStringLiteral("same| text"), QStringLiteral("same| text")},
        {"beside a surrogate pair", QStringLiteral("😀 a|b"), QStringLiteral("😀😀 a|b")},
        {"across line breaks", QStringLiteral("l1\r\nl2|\r\nl3"), QStringLiteral("line1\r\nl2|\nl3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaretThroughChange::map(unmarked(c.before), unmarked(c.after), caretOf(c.before)),
                  caretOf(c.after));
    }
}

// A caret beyond the text is taken as at its end; in two texts too long and too different to
// compare, the caret keeps its place in what is unchanged around the change, and inside it goes
// to the change's end.
TEST(CaretThroughChangeTest, OutOfRangeAndHugeChangesStayInTheText) {
    EXPECT_EQ(CaretThroughChange::map(QStringLiteral("abc"), QStringLiteral("abcd"), 99), 4);
    EXPECT_EQ(CaretThroughChange::map(QStringLiteral("abc"), QStringLiteral("abcd"), -3), 0);

    QString before(20000, QLatin1Char('a'));
    QString after(20000, QLatin1Char('b'));
    before = QStringLiteral("head ") + before + QStringLiteral(" tail");
    after = QStringLiteral("head ") + after + QStringLiteral("! tail");
    EXPECT_EQ(CaretThroughChange::map(before, after, 2), 2);
    EXPECT_EQ(CaretThroughChange::map(before, after, 5000), after.size() - 5);
    EXPECT_EQ(CaretThroughChange::map(before, after, before.size()), after.size());
}
