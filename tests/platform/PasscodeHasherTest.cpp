/*
 * Checks that a passcode matches a stored Argon2id hash only when it is the same code. Both
 * helpers pass the typed text through canonicalBytes first, so hashing and verifying work on the
 * same form of it.
 */
#include "platform/PasscodeHasher.h"

#include <gtest/gtest.h>

namespace {

QByteArray hashOf(const QString& code) {
    // A failed hash becomes an empty array, so the test's own expectations fail instead of an
    // empty optional being read.
    return PasscodeHasher::hash(PasscodeHasher::canonicalBytes(code)).value_or(QByteArray());
}

bool matches(const QByteArray& hash, const QString& code) {
    return PasscodeHasher::verify(hash, PasscodeHasher::canonicalBytes(code));
}

} // namespace

TEST(PasscodeHasherTest, StoredHashMatchesOnlyTheSameCode) {
    const QByteArray hash = hashOf(QStringLiteral("2580"));
    ASSERT_TRUE(PasscodeHasher::isHash(hash));
    EXPECT_TRUE(hash.startsWith("$argon2id$"));
    EXPECT_FALSE(hash.contains("2580"));
    EXPECT_NE(hashOf(QStringLiteral("2580")), hash) << "every hash has its own salt";

    // Near misses of 2580: last digit changed, one dropped, one added, then nothing typed.
    const struct {
        QString typed;
        bool match;
    } cases[] = {
        {QStringLiteral("2580"), true},
        {QStringLiteral("2581"), false},
        {QStringLiteral("258"), false},
        {QStringLiteral("25800"), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(hash, c.typed), c.match) << c.typed.toStdString();
}

TEST(PasscodeHasherTest, CanonicallyEquivalentCodesAreOneCode) {
    // "1é23" with a precomposed é and with e + combining acute.
    const QByteArray hash = hashOf(QStringLiteral("1\u00E923"));
    // Five code points here against four in the hashed code; they match only if both reduce to the
    // same bytes.
    EXPECT_TRUE(matches(hash, QStringLiteral("1e\u030123")));
    // Digits of another script are other characters.
    const QByteArray arabic = hashOf(QStringLiteral("\u0661\u0662\u0663\u0664"));
    EXPECT_TRUE(matches(arabic, QStringLiteral("\u0661\u0662\u0663\u0664")));
    EXPECT_FALSE(matches(arabic, QStringLiteral("1234")));
}

TEST(PasscodeHasherTest, AnythingButAHashNeverMatches) {
    // The explicit length 17 keeps the NUL and the x after it; without it the array would end at
    // 15 bytes.
    for (const QByteArray& stored :
         {QByteArray("1234"), QByteArray(), QByteArray("$argon2id$"), QByteArray("$argon2id$v=19$\0x", 17),
          QByteArray("$argon2i$v=19$m=4096,t=3,p=1$c2FsdHNhbHQ$aGFzaA"), QByteArray(200, 'x')}) {
        EXPECT_FALSE(matches(stored, QStringLiteral("1234"))) << stored.constData();
    }
    EXPECT_FALSE(PasscodeHasher::isHash("1234"));
}
