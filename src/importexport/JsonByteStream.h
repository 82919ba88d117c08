#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// JSON text read front to back, from memory or from a file through a small buffer, so a large
// document is walked without being held whole. It checks the syntax of what it walks (strings,
// numbers, literals, nesting) as a JSON parser would, but builds nothing: callers take the bytes
// of the values they want and decode those alone.
class JsonByteStream {
public:
    // Malformed text: what is wrong and at which byte (counted from 0).
    struct Malformed {
        QString problem;
        qint64 offset;
    };
    // Called before each read from a file with the bytes read so far and the file's size; may
    // throw to stop the walk.
    using ReadHook = std::function<void(qint64 done, qint64 total)>;

    explicit JsonByteStream(QByteArray bytes);
    // The first `size` bytes of the open file `fd` (which stays the caller's), read with pread.
    // A failed read throws ImportExportError.
    JsonByteStream(int fd, qint64 size, QString fileName, ReadHook hook = {});

    // The next byte, or -1 at the end.
    int peek() {
        if (m_at == m_end && !fill())
            return -1;
        return static_cast<unsigned char>(*m_at);
    }
    qint64 position() const { return m_bufferStart + (m_at - m_buffer.constData()); }
    bool atEnd() { return peek() < 0; }

    void skipSpace();
    // After any space: takes `c` when it is next.
    bool take(char c);
    // After any space: `c`, or Malformed.
    void expect(char c, const char* problem);
    // After any space: a string, its bytes between the quotes as written (escapes undone only by
    // `decodedString`). Malformed when there is no well-formed string here.
    QByteArray rawString();
    // The string's text with its escapes undone.
    static QString decodedString(const QByteArray& raw);
    // After any space: one whole value of any kind, checked. Malformed when it is not one, or
    // nests deeper than a JSON reader takes.
    void skipValue();

    // Bytes [from, to) of the text (for a file, read again from it).
    QByteArray bytes(qint64 from, qint64 to) const;

    [[noreturn]] void fail(const char* problem) const;

private:
    bool fill();
    void skipString();
    void skipScalar();
    char next() {
        const int c = peek();
        if (c < 0)
            fail("the text ends early");
        ++m_at;
        return static_cast<char>(c);
    }

    QByteArray m_buffer;
    const char* m_at = nullptr;
    const char* m_end = nullptr;
    qint64 m_bufferStart = 0;
    int m_fd = -1;
    qint64 m_size = 0;
    QString m_fileName;
    ReadHook m_hook;
};
