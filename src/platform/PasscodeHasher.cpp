/*
 * Hashes and checks passcodes with libsodium's password functions. Callers pass the text through
 * canonicalBytes first, then give the same form of bytes to hash and verify, neither of which
 * normalises. The costs are process-wide atomics that hash reads at each call; verify takes them
 * from the stored text.
 */
#include "platform/PasscodeHasher.h"

#include <sodium.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<unsigned long long> g_operations{crypto_pwhash_OPSLIMIT_INTERACTIVE};
std::atomic<std::size_t> g_memory{crypto_pwhash_MEMLIMIT_INTERACTIVE};

bool ready() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

} // namespace

namespace PasscodeHasher {

SecretBuffer canonicalBytes(const QString& passcode) {
    QString canonical = passcode.normalized(QString::NormalizationForm_C);
    SecretBuffer bytes = SecretBuffer::fromText(canonical);
    SecretBuffer::wipe(canonical);
    return bytes;
}

std::optional<QByteArray> hash(const SecretBuffer& canonical) {
    if (!ready())
        return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, canonical.data(), canonical.size(), g_operations.load(), g_memory.load()) != 0)
        return std::nullopt;
    return QByteArray(out);
}

bool verify(const QByteArray& storedHash, const SecretBuffer& canonical) {
    if (!ready() || !isHash(storedHash))
        return false;
    // The library reads the hash as a C string.
    char text[crypto_pwhash_STRBYTES] = {};
    // isHash has bounded the size below the buffer's, so the copy fits and the zero fill leaves a
    // terminating NUL.
    std::memcpy(text, storedHash.constData(), std::size_t(storedHash.size()));
    return crypto_pwhash_str_verify(text, canonical.data(), canonical.size()) == 0;
}

Cost cost() {
    return {g_operations.load(), g_memory.load()};
}

void setCost(std::optional<Cost> cost) {
    // The two costs are stored separately, so change them while no hash is starting.
    g_operations = cost ? cost->operations : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    g_memory = cost ? cost->memoryBytes : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

bool isHash(const QByteArray& stored) {
    return stored.startsWith(crypto_pwhash_STRPREFIX) && stored.size() < qsizetype(crypto_pwhash_STRBYTES) &&
           !stored.contains('\0');
}

} // namespace PasscodeHasher
