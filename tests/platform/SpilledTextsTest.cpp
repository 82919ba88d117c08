#include "platform/SpilledTexts.h"
#include "platform/AppPaths.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Texts kept in a file come back as they went in, one by one or a stretch at a time, and the
// file leaves nothing behind in the temporary folder.
TEST(SpilledTexts, TextsComeBackAsTheyWentIn) {
    TempDataFolder folder;
    const auto texts = SpilledTexts::create();
    ASSERT_TRUE(texts->isOnDisk());
    EXPECT_TRUE(
        QDir(AppPaths::temporaryDirectory()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    std::vector<std::pair<qint64, QString>> kept;
    for (int i = 0; i < 3000; ++i) {
        const QString text = QStringLiteral("entry %1 — caf\u00e9 \U0001F600 ").arg(i).repeated(1 + i % 7);
        kept.emplace_back(texts->append(text), text);
    }
    const QString huge(3 << 20, QLatin1Char('x')); // longer than a reader's stretch
    kept.emplace_back(texts->append(huge), huge);
    kept.emplace_back(texts->append(QString()), QString());
    for (const auto& [place, text] : {kept.front(), kept.at(1500), kept.back()})
        EXPECT_EQ(texts->read(place, text.size()), text);

    SpilledTexts::Reader reader(texts);
    for (const auto& [place, text] : kept) {
        const auto back = reader.text(place, text.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, text);
    }
    // Out of order too.
    for (qsizetype i = qsizetype(kept.size()) - 1; i >= 0; i -= 97)
        EXPECT_EQ(*reader.text(kept[size_t(i)].first, kept[size_t(i)].second.size()), kept[size_t(i)].second);
    EXPECT_FALSE(texts->read(kept.back().first + 10, 5)) << "past the end";
}

// Where no file can be made, texts stay in memory: nothing is lost.
TEST(SpilledTexts, WithoutAFileTheTextsStayInMemory) {
    TempDataFolder folder;
    const QString blocked = folder.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // a file where the folder would be made
    file.close();
    AppPaths::setRootOverride(blocked);
    const auto texts = SpilledTexts::create();
    AppPaths::setRootOverride(folder.path());
    EXPECT_FALSE(texts->isOnDisk());
    const qint64 a = texts->append(QStringLiteral("first"));
    const qint64 b = texts->append(QStringLiteral("second"));
    EXPECT_EQ(texts->read(a, 5), QStringLiteral("first"));
    SpilledTexts::Reader reader(texts);
    EXPECT_EQ(*reader.text(b, 6), QStringLiteral("second"));
}
