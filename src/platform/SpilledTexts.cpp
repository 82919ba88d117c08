/*
 * Stores texts as raw QChars in one unlinked file, or in one string in memory, and hands out
 * places counted in characters. append() claims a stretch of the file by moving m_fileEnd
 * atomically, so threads write side by side without a lock. After a failed write later texts go to
 * m_memory under its mutex, while places already in the file are still read through m_fd. Bit 62
 * of a place tells read() and Reader which store it belongs to.
 */
#include "platform/SpilledTexts.h"

#include "platform/AppPaths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Places and lengths count QChars while file calls count bytes: place 100 begins at byte 200.
constexpr qint64 charBytes = sizeof(QChar);
// How much a reader reads at a time, in characters (2 MiB).
constexpr qint64 windowLength = qint64(1) << 20;

// An open file without a name in `folder`, or -1.
int unnamedFile(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
#ifdef O_TMPFILE
    const int fd = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // A file system without unnamed files: a named one, unlinked at once.
    QByteArray pattern = path + "/.spilled-texts-XXXXXX";
    // mkostemp writes the chosen name into `pattern`, which is what unlink then needs.
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.constData());
    return named;
}

// pwrite may take only part of the bytes, so the loop goes on from where it stopped. The explicit
// offset leaves the descriptor's shared position alone, which lets several threads write at once.
bool writeAll(int fd, const char* bytes, qint64 size, qint64 at) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size_t(size), off_t(at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= written;
        at += written;
    }
    return true;
}

} // namespace

std::shared_ptr<SpilledTexts> SpilledTexts::create() {
    std::shared_ptr<SpilledTexts> texts(new SpilledTexts);
    const QString folder = AppPaths::temporaryDirectory();
    texts->m_fd = folder.isEmpty() ? -1 : unnamedFile(folder);
    texts->m_onDisk = texts->m_fd >= 0;
    return texts;
}

std::shared_ptr<SpilledTexts> SpilledTexts::createInMemory() {
    return std::shared_ptr<SpilledTexts>(new SpilledTexts);
}

SpilledTexts::~SpilledTexts() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SpilledTexts::isOnDisk() const {
    return m_onDisk;
}

qint64 SpilledTexts::append(QStringView text) {
    if (m_onDisk) {
        // fetch_add returns the old end: with the end at 100, a text of 5 characters gets place
        // 100 and the end becomes 105. If the write then fails, that stretch stays unused.
        const qint64 place = m_fileEnd.fetch_add(text.size());
        if (writeAll(m_fd, reinterpret_cast<const char*>(text.data()), text.size() * charBytes,
                     place * charBytes))
            return place;
        m_onDisk = false; // the disk refused: what follows stays in memory
    }
    QMutexLocker lock(&m_memoryMutex);
    const qint64 place = m_memory.size();
    m_memory.append(text);
    return inMemory | place;
}

qint64 SpilledTexts::readFile(qint64 place, qint64 length, QChar* into) const {
    char* bytes = reinterpret_cast<char*>(into);
    qint64 done = 0;
    const qint64 size = length * charBytes;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, bytes + done, size_t(size - done), off_t(place * charBytes + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // an error, or the end of what has been written
        done += got;
    }
    return done / charBytes;
}

std::optional<QString> SpilledTexts::read(qint64 place, qint64 length) const {
    if (length <= 0)
        return QString();
    if (place & inMemory) {
        QMutexLocker lock(&m_memoryMutex);
        const qint64 start = place & ~inMemory;
        if (start + length > m_memory.size())
            return std::nullopt;
        return m_memory.mid(start, length);
    }
    QString text(length, Qt::Uninitialized);
    if (m_fd < 0 || readFile(place, length, text.data()) != length)
        return std::nullopt;
    return text;
}

SpilledTexts::Reader::Reader(std::shared_ptr<const SpilledTexts> texts) : m_texts(std::move(texts)) {}

std::optional<QStringView> SpilledTexts::Reader::text(qint64 place, qint64 length) {
    if (length <= 0)
        return QStringView();
    // A window at place 1000 holding 500 characters serves 300 characters at 1200, but not at
    // 1201.
    const bool inWindow = m_windowPlace >= 0 && !(place & inMemory) && place >= m_windowPlace &&
                          place + length <= m_windowPlace + m_window.size();
    if (!inWindow) {
        // These texts bypass the window and leave it as it was, so later file texts can still be
        // served from it.
        if ((place & inMemory) || length > windowLength) {
            m_single = m_texts->read(place, length);
            if (!m_single)
                return std::nullopt;
            return QStringView(*m_single);
        }
        // The stretch from this text on, as far as the file has been written.
        m_window.resize(std::min(windowLength, std::max(length, m_texts->m_fileEnd.load() - place)));
        const qint64 got = m_texts->readFile(place, m_window.size(), m_window.data());
        // Cut to what was really read, because the window test above trusts m_window.size().
        m_window.truncate(got);
        m_windowPlace = place;
        if (got < length) {
            m_windowPlace = -1;
            return std::nullopt;
        }
    }
    return QStringView(m_window).mid(place - m_windowPlace, length);
}
