/*
 * Pins the built-in entry templates to exact texts and checks how a template is added to an
 * entry's body. A table of expected values, kept apart from the program's own, is compared by
 * position with the list from builtInTemplates(), so the order of the templates counts as well as
 * their wording. Further tests cover the identity of the list and its items, and the line feeds
 * that appendedTo() puts between a body and the template.
 */
#include "editor/EntryTemplate.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

struct ExpectedTemplate {
    const char* name;
    const char* iconName;
    const char* utf8Content; // the whole text as UTF-8 bytes
    // Pieces between line feeds, empty ones included: seven line feeds make 8 lines.
    int lineCount;
    // Counts UTF-8 bytes, not characters: the rocket in the first heading takes four.
    int byteCount;
};

// Written out as whole texts (rather than line lists) so a lost trailing space or line feed in
// the program's table shows up as a different byte count and text.
const ExpectedTemplate expectedTemplates[] = {
    {"Work Standup", "briefcase.fill",
     "### \xF0\x9F\x9A\x80 What I did yesterday\n- \n\n### \xF0\x9F\x8E\xAF What I'm doing today\n- \n\n"
     "### \xF0\x9F\x9B\x91 Blockers\n- None",
     8, 92},
    {"Base Life Template", "sun.max.fill",
     "### What happened?\n- \n\n### What am I grateful for?\n- \n\n### What did I learn?\n- \n\n"
     "### What did I do today that I am proud of?\n- \n\n### What was the weather like?\n- \n\n"
     "### How can I make tomorrow even better?\n- ",
     17, 207},
    {"Captain's Log", "paperplane.fill",
     "### \xF0\x9F\x9A\x80 Captain's Log\n**Stardate:** [Insert Date]\n**Crew Morale:** [High / Low / "
     "Mutinous]\n"
     "\n**Status Report:**\n- \n\n**Anomalies Encountered:**\n- ",
     9, 145},
    {"Media Review", "popcorn.fill",
     "### \xF0\x9F\x8D\xBF Media Review\n**Title:** \n**Format:** [Movie / Book / Album / Game]\n"
     "**Rating:** "
     "\xE2\xAD\x90\xEF\xB8\x8F\xE2\xAD\x90\xEF\xB8\x8F\xE2\xAD\x90\xEF\xB8\x8F\xE2\xAD\x90\xEF\xB8\x8F"
     "\xE2\xAD\x90\xEF\xB8\x8F\n\n**The Verdict:**\n> \n\n**Standout Moment:**\n- ",
     10, 164},
    {"Dream Log", "moon.stars.fill",
     "### \xE2\x98\x81\xEF\xB8\x8F Dream Log\n**The Vibe:** [Scary / Hilarious / Confusing]\n**Who was "
     "there:** \n"
     "\n**The Plot:**\n- \n\n**Lingering Thoughts:**\n> ",
     9, 132},
    {"Brain Dump", "brain.head.profile",
     "### \xF0\x9F\xA7\xA0 Unfiltered Brain Dump\n*Just start typing...*\n\n---\n"
     "**Action Items to pull from this:**\n- [ ] ",
     6, 101},
};

TEST(EntryTemplate, BuiltInTemplatesAreTheSixTextsByteForByte) {
    const QList<EntryTemplate>& templates = EntryTemplate::builtInTemplates();
    // Stops the test on a wrong size, as the loop indexes both lists up to 5.
    ASSERT_EQ(templates.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const ExpectedTemplate& expected = expectedTemplates[i];
        const EntryTemplate& actual = templates.at(i);
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(actual.name, QString::fromUtf8(expected.name));
        EXPECT_EQ(actual.iconName, QString::fromUtf8(expected.iconName));
        const QByteArray bytes = actual.markdownContent.toUtf8();
        EXPECT_EQ(bytes, QByteArray(expected.utf8Content));
        // The count is written by hand apart from the text, so a slip made in both the program's
        // text and the expected one still fails here.
        EXPECT_EQ(bytes.size(), expected.byteCount);
        EXPECT_EQ(actual.markdownContent.split(QLatin1Char('\n')).size(), expected.lineCount);
        // Appending a template to its own text, tested below, expects exactly two line feeds
        // between the copies, which holds only while the text ends without one.
        EXPECT_FALSE(actual.markdownContent.endsWith(QLatin1Char('\n')));
    }
}

TEST(EntryTemplate, ListIsBuiltOnceAndItsTemplatesAreDistinct) {
    const QList<EntryTemplate>& first = EntryTemplate::builtInTemplates();
    // Compares addresses, not contents: both calls must return the same list object.
    EXPECT_EQ(&first, &EntryTemplate::builtInTemplates());
    // The set drops equal items, so it keeps six only if no two templates compare equal.
    QSet<EntryTemplate> distinct(first.begin(), first.end());
    EXPECT_EQ(distinct.size(), 6);

    EntryTemplate copy = first.at(0);
    EXPECT_EQ(copy, first.at(0));
    copy.id = QUuid::createUuid(); // same texts, other identity
    EXPECT_NE(copy, first.at(0));
}

// An empty body gets no separator. Any other is topped up to at least two line feeds at its end:
// "abc" gains two, "abc\n" one, and "abc\n\n\n" keeps its three.
TEST(EntryTemplate, AppendingLeavesOneEmptyLineBeforeTheTemplate) {
    const EntryTemplate& standup = EntryTemplate::builtInTemplates().at(0);
    const QString t = standup.markdownContent;
    const struct {
        QString body;
        QString expected;
    } cases[] = {
        {QString(), t},
        {QStringLiteral("abc"), QStringLiteral("abc\n\n") + t},
        {QStringLiteral("abc\n"), QStringLiteral("abc\n\n") + t},
        {QStringLiteral("abc\n\n"), QStringLiteral("abc\n\n") + t},
        {QStringLiteral("abc\n\n\n"), QStringLiteral("abc\n\n\n") + t},
        {QStringLiteral("  "), QStringLiteral("  \n\n") + t}, // spaces are not an empty body
        {QStringLiteral("\n"), QStringLiteral("\n\n") + t},
        {t, t + QStringLiteral("\n\n") + t}, // the same template twice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(standup.appendedTo(c.body), c.expected);
    }
    // The expected texts above are built from the template itself and would match even if it were
    // empty, so this checks against a literal.
    EXPECT_TRUE(
        standup.appendedTo(QString()).startsWith(QString::fromUtf8("### \xF0\x9F\x9A\x80 What I did")));
}

} // namespace
