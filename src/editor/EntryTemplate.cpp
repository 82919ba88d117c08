/*
 * Holds the built-in entry templates and works out how a template's Markdown joins onto an
 * existing body. Each template is made from a list of lines, all of them once per run on first
 * use, and is then handed out by reference from one shared list. Appending returns a new string,
 * so neither the template nor the body passed in changes. The hash covers the same four values
 * that makeTemplate fills in.
 */
#include "editor/EntryTemplate.h"

#include <QHashFunctions>
#include <QStringList>

namespace {

// An empty string in the list becomes a blank line: "- ", "", "### Next" joins to "- \n\n###
// Next". No newline follows the last line, so a template ending in "- " leaves the text ready to
// go on in that bullet. The id is random and new for each call, so it differs from one run of the
// program to the next and cannot identify a template in stored data.
EntryTemplate makeTemplate(const QString& name, const QString& iconName, const QStringList& lines) {
    return {QUuid::createUuid(), name, iconName, lines.join(QLatin1Char('\n'))};
}

// Emoji are written as escapes: the variation selectors after the star and the cloud are
// invisible in an editor and easy to lose.
QList<EntryTemplate> makeBuiltInTemplates() {
    // The order here is the order of the list that builtInTemplates returns, so code that picks a
    // template by index depends on it.
    return {
        makeTemplate(QStringLiteral("Work Standup"), QStringLiteral("briefcase.fill"),
                     {QStringLiteral("### \U0001F680 What I did yesterday"), QStringLiteral("- "), QString(),
                      QStringLiteral("### \U0001F3AF What I'm doing today"), QStringLiteral("- "), QString(),
                      QStringLiteral("### \U0001F6D1 Blockers"), QStringLiteral("- None")}),
        makeTemplate(QStringLiteral("Base Life Template"), QStringLiteral("sun.max.fill"),
                     {QStringLiteral("### What happened?"), QStringLiteral("- "), QString(),
                      QStringLiteral("### What am I grateful for?"), QStringLiteral("- "), QString(),
                      QStringLiteral("### What did I learn?"), QStringLiteral("- "), QString(),
                      QStringLiteral("### What did I do today that I am proud of?"), QStringLiteral("- "),
                      QString(), QStringLiteral("### What was the weather like?"), QStringLiteral("- "),
                      QString(), QStringLiteral("### How can I make tomorrow even better?"),
                      QStringLiteral("- ")}),
        makeTemplate(QStringLiteral("Captain's Log"), QStringLiteral("paperplane.fill"),
                     {QStringLiteral("### \U0001F680 Captain's Log"),
                      QStringLiteral("**Stardate:** [Insert Date]"),
                      QStringLiteral("**Crew Morale:** [High / Low / Mutinous]"), QString(),
                      QStringLiteral("**Status Report:**"), QStringLiteral("- "), QString(),
                      QStringLiteral("**Anomalies Encountered:**"), QStringLiteral("- ")}),
        makeTemplate(
            QStringLiteral("Media Review"), QStringLiteral("popcorn.fill"),
            {QStringLiteral("### \U0001F37F Media Review"), QStringLiteral("**Title:** "),
             QStringLiteral("**Format:** [Movie / Book / Album / Game]"),
             QStringLiteral("**Rating:** \u2B50\uFE0F\u2B50\uFE0F\u2B50\uFE0F\u2B50\uFE0F\u2B50\uFE0F"),
             QString(), QStringLiteral("**The Verdict:**"), QStringLiteral("> "), QString(),
             QStringLiteral("**Standout Moment:**"), QStringLiteral("- ")}),
        makeTemplate(QStringLiteral("Dream Log"), QStringLiteral("moon.stars.fill"),
                     {QStringLiteral("### \u2601\uFE0F Dream Log"),
                      QStringLiteral("**The Vibe:** [Scary / Hilarious / Confusing]"),
                      QStringLiteral("**Who was there:** "), QString(), QStringLiteral("**The Plot:**"),
                      QStringLiteral("- "), QString(), QStringLiteral("**Lingering Thoughts:**"),
                      QStringLiteral("> ")}),
        makeTemplate(QStringLiteral("Brain Dump"), QStringLiteral("brain.head.profile"),
                     {QStringLiteral("### \U0001F9E0 Unfiltered Brain Dump"),
                      QStringLiteral("*Just start typing...*"), QString(), QStringLiteral("---"),
                      QStringLiteral("**Action Items to pull from this:**"), QStringLiteral("- [ ] ")}),
    };
}

} // namespace

const QList<EntryTemplate>& EntryTemplate::builtInTemplates() {
    // A function-local static is initialised once, even with several threads calling, so the ids
    // stay the same for the whole run and the returned reference stays valid through normal use.
    static const QList<EntryTemplate> templates = makeBuiltInTemplates();
    return templates;
}

// Adds just enough newlines for one blank line before the template. "Hi" gets two, "Hi\n" gets
// one, and "Hi\n\n" or an empty body gets none, so a template put into an empty entry starts at
// its top. The double newline has to be tested first, because such a body also ends with a single
// one.
QString EntryTemplate::appendedTo(const QString& body) const {
    QString separator;
    if (body.isEmpty() || body.endsWith(u"\n\n"))
        separator = QString();
    else if (body.endsWith(QLatin1Char('\n')))
        separator = QStringLiteral("\n");
    else
        separator = QStringLiteral("\n\n");
    return body + separator + markdownContent;
}

// The id takes part, so two templates with the same name and text but made by separate
// makeTemplate calls count as different input to the hash.
size_t qHash(const EntryTemplate& entryTemplate, size_t seed) noexcept {
    return qHashMulti(seed, entryTemplate.id, entryTemplate.name, entryTemplate.iconName,
                      entryTemplate.markdownContent);
}
