#pragma once

#include "platform/SecretBuffer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

// The slow, salted hash under which a passcode is kept: libsodium's Argon2id string form (the
// algorithm, its costs, the salt and the hash in one ASCII text), at the library's interactive
// costs. The passcode is hashed in its canonical form, so a code typed as "é" and one typed as
// "e" followed by a combining accent are the same code. Hashing and verifying take a noticeable
// fraction of a second and much memory on purpose: call them off the main thread.
namespace PasscodeHasher {

// The bytes that are hashed: the passcode in Unicode normalisation form C, encoded as UTF-8.
SecretBuffer canonicalBytes(const QString& passcode);

// A new hash of the canonical bytes with a fresh random salt; none when the library cannot
// allocate the memory the hash needs.
std::optional<QByteArray> hash(const SecretBuffer& canonical);

// Whether `storedHash` is a hash of the canonical bytes. The comparison takes the same time
// wherever the bytes differ. A stored text that is no hash of this form never matches.
bool verify(const QByteArray& storedHash, const SecretBuffer& canonical);

// The costs new hashes are made with: the library's interactive limits (an Argon2id pass over 64
// MiB). Tests that are not about the hash may lower them; a hash records its own costs, so
// checking an existing one is unaffected.
struct Cost {
    unsigned long long operations;
    std::size_t memoryBytes;
};
Cost cost();
// None restores the interactive costs.
void setCost(std::optional<Cost> cost);

// Whether a stored item looks like a hash this program writes (so damage can be told apart
// from a code that merely does not match).
bool isHash(const QByteArray& stored);

} // namespace PasscodeHasher
