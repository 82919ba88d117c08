#include "markdown/PreviewSnippet.h"
#include "platform/CharacterSets.h"
#include "support/RandomText.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtConcurrent>

namespace {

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
        const QString body = random.next(i % 100 == 0 ? 20000 : 400);
        expectSnippetShape(makePreviewSnippet(body));
        EXPECT_GE(countWords(body), 0);
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "body: " << body.toStdString();
            return;
        }
    }
}

// The rule as written: the three whole patterns run one after the other through
// QRegularExpression (with the same line-end and white-space settings), then the lines. The
// implementation takes the literal marks out by hand and guards long crowded lines; it must
// give the same result on any text.
QString snippetByWholePatterns(const QString& body) {
    const QString space = QStringLiteral("[\\t-\\r\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}"
                                         "\\x{2029}\\x{202F}\\x{205F}\\x{3000}]");
    const QString patterns[] = {
        QStringLiteral("!\\[\\]\\(.*?\\)|\\[(?:Video|Photo|video|photo)\\]\\(.*?\\)|(?:video|photo):[A-Za-z0-"
                       "9\\.\\-_]+"),
        QStringLiteral("(?m)^#{1,6}") + space + u'*',
        QStringLiteral("\\*\\*|__|\\*|_|~~|`|(?m)^>") + space + u'*',
    };
    QString text = CharacterSets::withoutLoneSurrogates(body);
    for (const QString& pattern : patterns)
        text.remove(QRegularExpression(QStringLiteral("(*ANY)") + pattern));
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || CharacterSets::isNewline(text[i].unicode())) {
            const QStringView line =
                CharacterSets::trimmedWhitespace(QStringView(text).sliced(start, i - start));
            if (!line.isEmpty())
                lines.append(line.toString());
            start = i + 1;
        }
    }
    return lines.join(u' ');
}

TEST(PreviewSnippetRobustness, SameAsTheWholePatterns) {
    RandomText random(4242);
    for (int i = 0; i < 3000; ++i) {
        const QString body = random.next(300);
        ASSERT_EQ(makePreviewSnippet(body), snippetByWholePatterns(body)) << "body: " << body.toStdString();
    }
}

// Words as defined: grapheme clusters, a separator being one whose first code point is white space.
qint64 wordsByGraphemes(const QString& body) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, body);
    qint64 words = 0;
    bool inWord = false;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary()) {
        const uint first = QStringView(body).sliced(start, end - start).toUcs4().value(0);
        const bool blank = CharacterSets::isWhiteSpaceProperty(first);
        words += !blank && !inWord;
        inWord = !blank;
    }
    return words;
}

TEST(PreviewSnippetRobustness, WordCountFollowsCharacters) {
    RandomText random(777);
    for (int i = 0; i < 3000; ++i) {
        // Mostly ASCII with blanks, to reach both the fast and the careful paths.
        QString body = random.next(300);
        for (qsizetype j = 0; j < body.size(); j += 3)
            body[j] = (j / 3) % 4 == 0 ? u' ' : u'w';
        ASSERT_EQ(countWords(body), wordsByGraphemes(body)) << "body: " << body.toStdString();
        const QString raw = random.next(300);
        ASSERT_EQ(countWords(raw), wordsByGraphemes(raw)) << "body: " << raw.toStdString();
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
    const QList<QString> parallel =
        QtConcurrent::blockingMapped(bodies, [](const QString& body) { return makePreviewSnippet(body); });
    EXPECT_EQ(parallel, expected);
}

} // namespace
