#pragma once

#include "store/MediaImageReader.h"

#include <QList>
#include <QMutex>

// The account of every decode made while it lives (MediaImageReader::watchDecodes), from any thread.
class DecodeAccounts {
public:
    DecodeAccounts();
    ~DecodeAccounts();
    DecodeAccounts(const DecodeAccounts&) = delete;
    DecodeAccounts& operator=(const DecodeAccounts&) = delete;

    QList<MediaImageReader::DecodeAccount> all();
    void clear();
    // At least `atLeast` decodes were told, and each that gave a picture took no more than the
    // decode limit by its decoder's own account (a failed expectation for each that did not).
    void expectEachWithinTheLimit(qsizetype atLeast);

private:
    QMutex m_mutex;
    QList<MediaImageReader::DecodeAccount> m_accounts;
};
