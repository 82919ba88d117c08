/*
 * Holds secret bytes in one owned allocation and overwrites them before the memory is released.
 * Destruction and move assignment both go through wipe(), and the static overloads clear Qt's own
 * containers.
 */
#include "platform/SecretBuffer.h"

#include <sodium.h>

#include <cstring>
#include <utility>

SecretBuffer::SecretBuffer(QByteArrayView bytes)
    : m_bytes(new char[std::size_t(bytes.size()) + 1]), m_size(std::size_t(bytes.size())) {
    // An empty view may have a null pointer, which memcpy must not be given.
    if (m_size > 0)
        std::memcpy(m_bytes.get(), bytes.data(), m_size);
    m_bytes[m_size] = '\0';
}

SecretBuffer::~SecretBuffer() {
    wipe();
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_size(std::exchange(other.m_size, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    // Without this check, a self-move would wipe the very bytes it should keep.
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretBuffer SecretBuffer::fromText(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecretBuffer secret(utf8);
    wipe(utf8);
    return secret;
}

bool SecretBuffer::contains(char byte) const {
    // The size test also keeps the null pointer of a default or wiped buffer away from memchr.
    return m_size > 0 && std::memchr(m_bytes.get(), byte, m_size) != nullptr;
}

void SecretBuffer::wipe() {
    if (m_bytes)
        sodium_memzero(m_bytes.get(), m_size + 1);
    m_bytes.reset();
    m_size = 0;
}

void SecretBuffer::wipe(QByteArray& bytes) {
    if (!bytes.isDetached()) {
        bytes.clear();
        return;
    }
    sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

void SecretBuffer::wipe(QString& text) {
    // The size is in characters of two bytes each, hence the factor: 8 characters are 16 bytes.
    if (text.isDetached())
        sodium_memzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}
