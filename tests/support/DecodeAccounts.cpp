/*
 * Keeps a list of the decode accounts that MediaImageReader tells through a callback; a mutex
 * guards the list, as the callback may run on another thread than the one reading it.
 */
#include "support/DecodeAccounts.h"

#include <gtest/gtest.h>

DecodeAccounts::DecodeAccounts() {
    MediaImageReader::watchDecodes([this](const MediaImageReader::DecodeAccount& account) {
        QMutexLocker lock(&m_mutex);
        m_accounts << account;
    });
}

DecodeAccounts::~DecodeAccounts() {
    MediaImageReader::watchDecodes({});
}

QList<MediaImageReader::DecodeAccount> DecodeAccounts::all() {
    QMutexLocker lock(&m_mutex);
    return m_accounts;
}

void DecodeAccounts::clear() {
    QMutexLocker lock(&m_mutex);
    m_accounts.clear();
}

void DecodeAccounts::expectEachWithinTheLimit(qsizetype atLeast) {
    // A copy, so the lock is not held while the checks run.
    const QList<MediaImageReader::DecodeAccount> accounts = all();
    EXPECT_GE(accounts.size(), atLeast);
    for (const MediaImageReader::DecodeAccount& account : accounts) {
        SCOPED_TRACE(account.source.toStdString());
        if (!account.decoded)
            continue;
        // Ends the whole check: accounts after this one are not looked at.
        ASSERT_TRUE(account.bytes) << "a decode that gave a picture says what it took";
        EXPECT_LE(*account.bytes, MediaImageReader::decodeLimitBytes);
    }
}
