#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>

// The bytes of a secret (a typed passcode, an account password), wiped from memory when the
// buffer goes away or is wiped. Move-only, so no stray copy outlives the owner; its size is fixed
// at construction, so no reallocation leaves an unwiped copy behind.
class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(QByteArrayView bytes);
    ~SecretBuffer();
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    // The UTF-8 bytes of `text`; the temporary encoding is wiped too.
    static SecretBuffer fromText(const QString& text);

    const char* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool contains(char byte) const;
    QByteArrayView view() const { return QByteArrayView(m_bytes.get(), qsizetype(m_size)); }

    // Overwrites and drops the bytes now.
    void wipe();

    // Overwrites a byte array in place (it must not be shared with another QByteArray).
    static void wipe(QByteArray& bytes);
    // Overwrites a string's characters in place when this string holds its buffer alone, then
    // empties it. A string that shares its buffer with another is only emptied.
    static void wipe(QString& text);

private:
    // One byte more than the secret, always zero: C interfaces can read it as a string.
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size = 0;
};
