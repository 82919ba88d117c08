/*
 * Scans JSON text byte by byte, from memory or from an open file read in chunks, so that a large
 * document can be walked without being held whole. Skipping checks the syntax and moves the read
 * position; bytes() cuts out a range by its offsets without moving it. The two combine in
 * rawString(), which skips a string and then fetches what was passed over. Bad syntax throws
 * Malformed with the position, while a failed read throws ImportExportError.
 */
#include "importexport/JsonByteStream.h"

#include "importexport/ImportExportError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

// Large enough that a file is read in few calls, small enough to cost nothing.
constexpr qint64 readChunkBytes = 1 << 20;
// As deep as Qt's own JSON reader goes.
constexpr size_t nestingLimit = 1024;

// Takes an int so that the negative value peek() gives at the end of the text matches nothing.
bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The error number comes in as an argument, so work done while the message is built cannot change
// it.
[[noreturn]] void readFailed(const QString& fileName, int error) {
    throw ImportExportError(QStringLiteral("File"), 1,
                            QStringLiteral("The export file “%1” could not be read: %2.")
                                .arg(fileName, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

// m_at, m_end and m_size are computed from m_buffer after the move, so m_buffer has to be declared
// before them.
JsonByteStream::JsonByteStream(QByteArray bytes)
    : m_buffer(std::move(bytes)), m_at(m_buffer.constData()), m_end(m_at + m_buffer.size()),
      m_size(m_buffer.size()) {}

// Starts with an empty window at the start of the file: nothing is read until fill() runs.
JsonByteStream::JsonByteStream(int fd, qint64 size, QString fileName, ReadHook hook)
    : m_at(m_buffer.constData()), m_end(m_at), m_fd(fd), m_size(size), m_fileName(std::move(fileName)),
      m_hook(std::move(hook)) {}

bool JsonByteStream::fill() {
    if (m_fd < 0)
        return false;
    // Taken before the buffer is replaced, as the new window has to start where the old one was
    // left.
    const qint64 from = position();
    if (from >= m_size)
        return false;
    // Runs before any member changes, so a hook that throws leaves the stream as it was.
    if (m_hook)
        m_hook(from, m_size);
    m_buffer = bytes(from, std::min(m_size, from + readChunkBytes));
    m_bufferStart = from;
    m_at = m_buffer.constData();
    m_end = m_at + m_buffer.size();
    return m_at < m_end;
}

// Gives the bytes from `from` up to but not including `to`, clamped to the text. A range inside
// the current window is copied from it; otherwise the file is read again, which serves a string
// that began in an earlier chunk. pread() takes its own offset, so neither the window nor the
// descriptor's file position moves.
QByteArray JsonByteStream::bytes(qint64 from, qint64 to) const {
    from = std::clamp<qint64>(from, 0, m_size);
    to = std::clamp<qint64>(to, from, m_size);
    const qint64 bufferEnd = m_bufferStart + m_buffer.size();
    if (from >= m_bufferStart && to <= bufferEnd)
        return QByteArray(m_buffer.constData() + (from - m_bufferStart), to - from);
    if (m_fd < 0)
        return QByteArray();
    QByteArray read(to - from, Qt::Uninitialized);
    qint64 done = 0;
    while (done < read.size()) {
        const ssize_t n = ::pread(m_fd, read.data() + done, size_t(read.size() - done), off_t(from + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readFailed(m_fileName, errno);
        if (n == 0)
            break; // the file got shorter: what is missing reads as the end of the text
        done += n;
    }
    read.truncate(done);
    return read;
}

void JsonByteStream::fail(const char* problem) const {
    throw Malformed{QString::fromUtf8(problem), position()};
}

void JsonByteStream::skipSpace() {
    while (isSpace(peek()))
        ++m_at;
}

// Leading space stays consumed even when the character is not the wanted one.
bool JsonByteStream::take(char c) {
    skipSpace();
    if (peek() != static_cast<unsigned char>(c))
        return false;
    ++m_at;
    return true;
}

void JsonByteStream::expect(char c, const char* problem) {
    if (!take(c))
        fail(problem);
}

void JsonByteStream::skipString() {
    if (next() != '"')
        fail("a string is expected");
    for (;;) {
        // Plain characters a buffer at a time.
        while (m_at < m_end) {
            // Unsigned, because with a signed char the bytes of UTF-8 text from 0x80 up would be
            // negative and pass for control characters.
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++m_at;
        }
        const char c = next();
        if (c == '"')
            return;
        if (static_cast<unsigned char>(c) < 0x20)
            fail("a control character is in a string");
        if (c != '\\')
            continue;
        // strchr() also finds the terminating zero of its list, hence the separate test for a zero
        // byte after the backslash.
        const char escaped = next();
        if (escaped == 'u') {
            for (int i = 0; i < 4; ++i) {
                if (!isHexDigit(next()))
                    fail("an escape in a string is not valid");
            }
        } else if (!std::strchr("\"\\/bfnrt", escaped) || escaped == '\0') {
            fail("an escape in a string is not valid");
        }
    }
}

// Gives the text between the quotes with its escapes untouched. For "ab" with its opening quote at
// offset 10, start is 11 and the position afterwards 14, so bytes 11 and 12 are returned.
QByteArray JsonByteStream::rawString() {
    skipSpace();
    const qint64 start = position() + 1;
    skipString();
    return bytes(start, position() - 1);
}

QString JsonByteStream::decodedString(const QByteArray& raw) {
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw);
    // Escapes are undone by Qt's own reader: a list of this one string.
    const QJsonDocument document = QJsonDocument::fromJson('[' + ('"' + raw + '"') + ']');
    // When Qt rejects the text the array is empty, and the result is an empty string rather than
    // an error.
    return document.array().at(0).toString();
}

// Stops right after the literal or number without looking at what follows. In [01] the 0 is taken
// as the whole number, and skipValue() then fails at the 1, where it wants a separator.
void JsonByteStream::skipScalar() {
    const int c = peek();
    if (c == 't' || c == 'f' || c == 'n') {
        const char* word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        for (const char* w = word; *w; ++w) {
            if (peek() != static_cast<unsigned char>(*w))
                fail("a value is not valid");
            ++m_at;
        }
        return;
    }
    // A number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    if (peek() == '-')
        ++m_at;
    if (peek() == '0') {
        ++m_at;
    } else if (isDigit(peek())) {
        while (isDigit(peek()))
            ++m_at;
    } else {
        fail("a value is not valid");
    }
    if (peek() == '.') {
        ++m_at;
        if (!isDigit(peek()))
            fail("a number is not valid");
        while (isDigit(peek()))
            ++m_at;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_at;
        if (peek() == '+' || peek() == '-')
            ++m_at;
        if (!isDigit(peek()))
            fail("a number is not valid");
        while (isDigit(peek()))
            ++m_at;
    }
}

// Skips one value with all it contains and stops directly behind it; text after an outermost value
// is left to the caller. In {"a":[1,2]} the brace is pushed and the key read, the bracket is
// pushed, 1 is skipped, the comma leads back to the next value, and after 2 the two closers empty
// the stack.
void JsonByteStream::skipValue() {
    // Iterative, so no document can run the stack out: the open containers, innermost last.
    std::vector<char> open;
    for (;;) {
        // A value.
        skipSpace();
        const int c = peek();
        bool opened = false;
        if (c == '{' || c == '[') {
            ++m_at;
            // Checked before the container is known to be empty, so an empty one at level 1025
            // fails too.
            if (open.size() >= nestingLimit)
                fail("the values nest too deeply");
            // An empty container is closed here and never pushed; it then counts as a finished
            // value, like a scalar.
            if (!take(c == '{' ? '}' : ']')) {
                open.push_back(static_cast<char>(c));
                opened = true;
                if (c == '{') {
                    skipSpace();
                    skipString();
                    expect(':', "a “:” is missing after a key");
                }
            }
        } else if (c == '"') {
            skipString();
        } else if (c < 0) {
            fail("the text ends early");
        } else {
            skipScalar();
        }
        if (opened)
            continue;
        // After a value: the containers it closes, then the separator before the next value.
        for (;;) {
            if (open.empty())
                return;
            skipSpace();
            const char after = next();
            if (after == ',') {
                // In an object the next key and its colon are consumed here, so the outer loop
                // finds itself in front of a value in both kinds of container. A comma before a
                // closer fails, since a key or value must follow.
                if (open.back() == '{') {
                    skipSpace();
                    skipString();
                    expect(':', "a “:” is missing after a key");
                }
                break;
            }
            if (after == (open.back() == '{' ? '}' : ']')) {
                open.pop_back();
                continue;
            }
            // next() has already passed the wrong character; stepping back makes the reported
            // position point at it.
            --m_at;
            fail(open.back() == '{' ? "a “,” or “}” is missing" : "a “,” or “]” is missing");
        }
    }
}
