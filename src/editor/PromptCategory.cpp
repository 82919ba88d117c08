/*
 * Holds the fixed prompt texts of four categories and draws one at random. The texts sit in a hash
 * keyed by category, built on the first call that needs it and then shared by later draws. A draw
 * looks up its own category in that hash and picks an index, with a fixed question to fall back
 * on. Separately, each category maps to a display string, and the reverse lookup tries the
 * categories in turn against that same mapping, so the two directions cannot drift apart. A new
 * category has to be added to the enumeration, the case list, the string switch and the table.
 */
#include "editor/PromptCategory.h"

#include <QRandomGenerator>

namespace {

// Two prompts use a typographic apostrophe (U+2019) where the others use the plain one; both are
// kept as written.
QHash<PromptCategory, QStringList> makePrompts() {
    // Keys go through the header's qHash, which hashes the enumerator's integer. A QHash keeps its
    // keys in no dependable order, so the order of the inserts here carries no meaning; anything
    // that shows the categories in sequence has to go by allCases(). Inserting the same category
    // twice would replace its first list, not extend it.
    QHash<PromptCategory, QStringList> table;
    // Where a prompt is split over several source lines, the compiler joins the adjacent literals
    // with nothing between them, so the space at the end of each piece is what keeps the words
    // apart.
    table.insert(
        PromptCategory::wouldYouRather,
        {
            QStringLiteral("Would you rather the aliens that make first contact be robotic or organic?"),
            QStringLiteral("Would you rather know the history of every object you touched or be able to talk "
                           "to animals?"),
            QStringLiteral("Would you rather have all traffic lights you approach be green or never have to "
                           "stand in line again?"),
            QStringLiteral("Would you rather be able to see 10 minutes into your own future or 10 minutes "
                           "into the future of anyone but yourself?"),
            QStringLiteral("Would you rather be able to control animals (but not humans) with your mind or "
                           "control electronics with your mind?"),
            QStringLiteral("Would you rather 5% of the population have telepathy, or 5% of the population "
                           "have telekinesis? You are not part of the 5% that has telepathy or telekinesis."),
            QStringLiteral("Would you rather be able to slow down time by 10% or jump three times as high as "
                           "you can now?"),
            QStringLiteral(
                "Would you rather reroll your stats (intelligence, strength, constitution, etc) knowing that "
                "they could come out much worse or much better or just stay the same as you are now?"),
            QStringLiteral("Would you rather have all dogs try to attack you when they see you or all birds "
                           "try to attack you when they see you?"),
            QStringLiteral(
                "Would you rather eat a sandwich made from 4 ingredients in your fridge chosen at random or "
                "eat a sandwich made by a group of your friends from 4 ingredients in your fridge?"),
            QStringLiteral("Would you rather be inside a portable toilet when it\u2019s pushed over or "
                           "attend a Creed concert every Friday for the rest of your life?"),
            QStringLiteral("Would you rather every third thought you have be out loud or never be alone no "
                           "matter what you are doing?"),
            QStringLiteral("Would you rather trees scream occasionally for no reason or spiders be big "
                           "enough and smart enough to open doors?"),
            QStringLiteral("Would you rather live in a cave or live in a tree house?"),
            QStringLiteral("Would you rather have unlimited sushi for life or unlimited tacos for life?"),
            QStringLiteral("Would you rather have amazingly fast typing/texting speed or be able to read "
                           "ridiculously fast?"),
            QStringLiteral("Would you rather have infrared vision that you can turn on/off at will or 20x "
                           "normal telescopic vision?"),
            QStringLiteral(
                "Would you rather clean rest stop toilets or work in a slaughterhouse for a living?"),
            QStringLiteral("Would you rather wake up in the middle of an unknown desert or wake up in a "
                           "rowboat on an unknown body of water?"),
            QStringLiteral("Would you rather always be able to see 5 minutes into the future or always be "
                           "able to see 100 years into the future?"),
            QStringLiteral("Would you rather have all animals feel compelled to obey you if you come within "
                           "10 feet of them or be given the opportunity to genetically design a pet that "
                           "will be loyal only to you with the combined DNA of three animals?"),
        });
    // With six entries here, a draw picks an index from 0 to 5.
    table.insert(PromptCategory::morning,
                 {
                     QStringLiteral("What am I looking forward to today?"),
                     QStringLiteral("What do I need to do today?"),
                     QStringLiteral("What is one thing I can do today to help someone else?"),
                     QStringLiteral("How can I bring positivity into my day today?"),
                     QStringLiteral("What makes me glad to be alive today?"),
                     QStringLiteral("What new project or hobby would I like to start soon?"),
                 });
    // Each entry has an equal share of the draws, here 1 in 29, so adding a prompt lowers the odds
    // of the others and repeating one would double its own.
    table.insert(
        PromptCategory::creative,
        {
            QStringLiteral("Write down a dream you had recently."),
            QStringLiteral("What was a small detail I noticed today?"),
            QStringLiteral("Write about an experience that taught you a valuable lesson."),
            QStringLiteral("What would you do if you won the lottery?"),
            QStringLiteral("What language do I wish I knew fluently?"),
            QStringLiteral("Write about an important relationship you have."),
            QStringLiteral(
                "What have I always wanted to create, and what steps can I take to make it a reality?"),
            QStringLiteral("What is one fear or obstacle that is holding me back?"),
            QStringLiteral("What activities help me feel connected to and in tune with my body?"),
            QStringLiteral("What is a current problem or challenge I am facing?"),
            QStringLiteral("What can I do to help others today?"),
            QStringLiteral("What can I do to relax and recharge today?"),
            QStringLiteral("What is my favorite joke?"),
            QStringLiteral(
                "What is the most outrageous outfit or costume I\u2019ve ever worn? Where did I wear it?"),
            QStringLiteral("What is the best gift I have ever given?"),
            QStringLiteral("What do I like about where I live right now?"),
            QStringLiteral("What media am I currently into?"),
            QStringLiteral("What is the meaning of life?"),
            QStringLiteral("Is there life on other planets?"),
            QStringLiteral("What does happiness mean to me?"),
            QStringLiteral("How do I feel about how my life is going right now?"),
            QStringLiteral("What are some of the things that I am most grateful for in my life?"),
            QStringLiteral("What song or music are you listening to a lot lately?"),
            QStringLiteral("Write about a pet you've had or a pet you'd want."),
            QStringLiteral("What were some of the biggest surprises or unexpected turns my life has taken?"),
            QStringLiteral(
                "What are you afraid of, besides spiders of course, which are universally terrifying?"),
            QStringLiteral("What thoughts are running through my mind right now?"),
            QStringLiteral("What kind of exercise do I enjoy?"),
            QStringLiteral("Where am I currently planning on traveling to?"),
        });
    table.insert(PromptCategory::reflective,
                 {
                     QStringLiteral("What are some things I would like to do differently tomorrow?"),
                     QStringLiteral("What am I looking forward to tomorrow?"),
                     QStringLiteral("Who did I interact with today?"),
                     QStringLiteral("Who made a positive impact on my day?"),
                     QStringLiteral("What were the sights, sounds, and smells I experienced today?"),
                 });
    return table;
}

} // namespace

const QList<PromptCategory>& PromptCategory::allCases() {
    // The enumerators turn into PromptCategory objects through the implicit constructor. The list
    // is written by hand in the order of the enumeration; a category left out of it could not be
    // found by fromRawValue(), even if rawValue() had a string for it.
    static const QList<PromptCategory> cases{wouldYouRather, morning, creative, reflective};
    return cases;
}

// These strings serve as identity as well as wording: id() returns them and fromRawValue()
// compares against them. Rewording one means that a copy of the old string kept elsewhere no
// longer finds its category.
QString PromptCategory::rawValue() const {
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // an enumerator added without a string.
    switch (m_value) {
    case wouldYouRather:
        return QStringLiteral("Would You Rather?");
    case morning:
        return QStringLiteral("Morning Prompts");
    case creative:
        return QStringLiteral("Creative Journal");
    case reflective:
        return QStringLiteral("Reflective");
    }
    // Reached only when the stored value is none of the four enumerators, for example after a cast
    // from an arbitrary integer.
    return QString();
}

std::optional<PromptCategory> PromptCategory::fromRawValue(const QString& raw) {
    // The four strings differ from one another, so at most one category can match and the order of
    // the search does not affect the result.
    for (PromptCategory category : allCases()) {
        // The comparison does no trimming or case folding: "Morning Prompts" gives morning, while
        // "morning prompts" or a trailing space gives no category.
        if (category.rawValue() == raw)
            return category;
    }
    return std::nullopt;
}

const QHash<PromptCategory, QStringList>& PromptCategory::prompts() {
    // The reference handed out refers to this one static table, so callers can hold on to it
    // between calls without copying the lists.
    static const QHash<PromptCategory, QStringList> table = makePrompts();
    return table;
}

QString PromptCategory::randomPrompt() const {
    // For a category missing from the table, value() gives an empty list and adds nothing to the
    // hash. The copy is cheap because Qt's lists share their data until one is modified.
    const QStringList list = prompts().value(*this);
    // This has to come before the draw, since an empty list has no valid index for at().
    if (list.isEmpty())
        return QStringLiteral("What's on your mind today?");
    // The upper bound is exclusive: for the five reflective prompts the index runs from 0 to 4.
    // The global generator is seeded by Qt, so no setup is needed, and no earlier pick is
    // remembered, so the same prompt can come up twice in a row.
    return list.at(QRandomGenerator::global()->bounded(list.size()));
}
