/*
 * Feeds seeded pseudo-random text to makePreviewSnippet and checks properties of the result
 * instead of fixed strings. One test checks each snippet's shape; the other takes sequential
 * results as the reference for the same calls run in parallel.
 */
#include "entrylist/PreviewSnippet.h"
#include "platform/CharacterSets.h"
#include "support/RandomText.h"

#include <gtest/gtest.h>

#include <QtConcurrent>

namespace {

// A failed ASSERT returns from this helper only, so the caller must test HasFailure() to stop. An
// empty snippet passes.
void expectSnippetShape(const QString& snippet) {
    for (const QChar c : snippet)
        ASSERT_FALSE(CharacterSets::isNewline(c.unicode()));
    if (!snippet.isEmpty()) {
        EXPECT_FALSE(CharacterSets::isWhitespace(snippet.front().unicode()));
        EXPECT_FALSE(CharacterSets::isWhitespace(snippet.back().unicode()));
    }
}

TEST(PreviewSnippetRobustness, RandomTextGivesOneTrimmedLine) {
    RandomText random(977);
    for (int i = 0; i < 4000; ++i) {
        // Rounds 0, 100, up to 3900 pass 20000, 40 of the 4000.
        const QString body = random.next(i % 100 == 0 ? 20000 : 400);
        expectSnippetShape(makePreviewSnippet(body));
        EXPECT_GE(countWords(body), 0);
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "body: " << body.toStdString();
            return;
        }
    }
}

TEST(PreviewSnippetRobustness, ConcurrentCallsAgree) {
    // Rows are built on worker threads while the editor writes on the main thread.
    RandomText random(31);
    QList<QString> bodies;
    for (int i = 0; i < 400; ++i)
        bodies.append(random.next(2000));
    QList<QString> expected;
    for (const QString& body : bodies)
        expected.append(makePreviewSnippet(body));
    // blockingMapped keeps input order, so the lists compare index by index.
    const QList<QString> parallel =
        QtConcurrent::blockingMapped(bodies, [](const QString& body) { return makePreviewSnippet(body); });
    EXPECT_EQ(parallel, expected);
}

} // namespace
