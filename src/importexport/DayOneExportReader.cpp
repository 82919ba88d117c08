/*
 * Walks an export's JSON once, noting the offset and length of each element of "entries", and
 * decodes entries later by reading those byte ranges back. Opening a file and wrapping bytes in
 * memory both end in the same scan, which fills the span list; a negative descriptor marks the
 * in-memory case. All decoding then goes through one batch method, which the single-entry, worker
 * and validating calls build on. The offsets hold only for the bytes that were scanned, so a
 * file's size and modification time are kept at opening and compared again before each batch.
 */
#include "importexport/DayOneExportReader.h"

#include "importexport/ImportExportError.h"
#include "importexport/JsonByteStream.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// More entries than any journal holds; it bounds what the entries' places take.
constexpr qint64 maximumEntryCount = 5'000'000;

// The shifts drop the remainder, so a limit of 4 << 30 reads “4 GB” and 512 << 20 reads “512 MB”,
// but 1.5 GB would read “1 GB”.
QString megabytes(qint64 bytes) {
    return bytes >= (qint64(1) << 30) ? QStringLiteral("%1 GB").arg(bytes >> 30)
                                      : QStringLiteral("%1 MB").arg(bytes >> 20);
}

ImportExportError unreadableFile(const QString& name, const QString& why) {
    // Both values go into one arg() call, so a file name that itself holds “%2” is not filled in,
    // as it would be with chained calls. `why` completes the sentence and carries no full stop.
    return ImportExportError(QStringLiteral("File"), 1,
                             QStringLiteral("The export file “%1” could not be read: %2.").arg(name, why));
}

qint64 modificationOf(const struct stat& info) {
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// The path opened for reading when it is a regular file (links followed), else why not.
// Non-blocking while it opens, so a pipe never waits for a writer.
int openRegular(const QString& path, struct stat* info, QString* why) {
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // Asked of the open descriptor, not the path, so the answer is about the very file that will
    // be read even if the path is replaced meanwhile.
    if (::fstat(fd, info) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info->st_mode)) {
        *why = S_ISDIR(info->st_mode) ? QStringLiteral("it is a folder")
                                      : QStringLiteral("it is not a file but a pipe, a device or a socket");
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the descriptor from here: a reader closes it in its destructor,
    // holdsExport() by hand.
    return fd;
}

// Day One hands its exports out as .zip files; the archive's first bytes say so.
bool isZipArchive(const QByteArray& start) {
    return start.startsWith("PK\x03\x04") || start.startsWith("PK\x05\x06") || start.startsWith("PK\x07\x08");
}

ImportExportError zipArchive(const QString& name) {
    return ImportExportError(
        QStringLiteral("DayOneExport"), 1,
        QStringLiteral(
            "The export could not be read: %1 is a zip archive. Unzip it first, then choose the folder "
            "it unpacks to (or the JSON file in that folder).")
            .arg(name.isEmpty() ? QStringLiteral("it") : QStringLiteral("“%1”").arg(name)));
}

QString entryPath(qint64 index) {
    return QStringLiteral("entries[%1]").arg(index);
}

} // namespace

DayOneExportReader::~DayOneExportReader() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<const DayOneExportReader> DayOneExportReader::open(const QString& path,
                                                                   const ReadHook& hook) {
    std::shared_ptr<DayOneExportReader> reader(new DayOneExportReader);
    reader->m_fileName = QFileInfo(path).fileName();
    struct stat info;
    QString why;
    // Stored in the reader at once, so its destructor closes the descriptor whichever of the later
    // checks throws.
    reader->m_fd = openRegular(path, &info, &why);
    if (reader->m_fd < 0)
        throw unreadableFile(reader->m_fileName, why);
    reader->m_size = info.st_size;
    reader->m_modified = modificationOf(info);
    if (reader->m_size > maximumFileSize)
        throw unreadableFile(reader->m_fileName,
                             QStringLiteral("it is larger than %1, more than any journal export")
                                 .arg(megabytes(maximumFileSize)));
    JsonByteStream json(reader->m_fd, reader->m_size, reader->m_fileName, hook);
    // Checked before the scan, which would otherwise call the archive malformed JSON and not tell
    // the user to unzip it.
    if (isZipArchive(json.bytes(0, 4)))
        throw zipArchive(reader->m_fileName);
    reader->scan(json);
    return reader;
}

std::shared_ptr<const DayOneExportReader> DayOneExportReader::fromBytes(QByteArray json) {
    std::shared_ptr<DayOneExportReader> reader(new DayOneExportReader);
    if (isZipArchive(json.left(4)))
        throw zipArchive(QString());
    reader->m_bytes = std::move(json);
    reader->m_size = reader->m_bytes.size();
    JsonByteStream stream(reader->m_bytes);
    reader->scan(stream);
    return reader;
}

// Fills m_spans so that m_spans[i] is the place of entries[i]. For {"entries":[{"a":1}, {}]} the
// spans are {12, 7} and {21, 2}: spaces and commas between elements belong to none.
void DayOneExportReader::scan(JsonByteStream& json) {
    // A value that does not fit is said only once the whole text is known to be JSON, as a
    // reader that parses first and decodes after would.
    std::optional<ImportExportError> misfit;
    bool sawEntries = false;
    try {
        json.skipSpace();
        if (json.peek() != '{') {
            // Walked to the end before it is refused: “[1,2]” is reported as not an object, but
            // “[1,2” as not JSON.
            json.skipValue();
            json.skipSpace();
            if (!json.atEnd())
                json.fail("there is more after the document");
            throw DayOneExport::misfit(QStringLiteral("the document"), QStringLiteral("is not an object"));
        }
        json.expect('{', "an object is expected");
        if (!json.take('}')) {
            do {
                const QString key = JsonByteStream::decodedString(json.rawString());
                json.expect(':', "a “:” is missing after a key");
                if (key != QLatin1String("entries")) {
                    json.skipValue();
                    // In a do-while, continue goes to the condition, so the comma before the next
                    // key is still taken.
                    continue;
                }
                // A key given twice counts with its last value.
                sawEntries = true;
                // What an earlier "entries" left goes, its error included:
                // {"entries":5,"entries":[]} is accepted as empty, while
                // {"entries":[{}],"entries":null} ends as missing.
                misfit.reset();
                m_spans.clear();
                json.skipSpace();
                if (json.peek() != '[') {
                    const bool null = json.peek() == 'n';
                    json.skipValue();
                    if (null)
                        sawEntries = false; // null counts as absent
                    else
                        misfit =
                            DayOneExport::misfit(QStringLiteral("entries"), QStringLiteral("is not a list"));
                    continue;
                }
                json.expect('[', "a list is expected");
                if (json.take(']'))
                    continue;
                do {
                    json.skipSpace();
                    const qint64 start = json.position();
                    const bool object = json.peek() == '{';
                    json.skipValue();
                    const qint64 length = json.position() - start;
                    const qint64 index = qint64(m_spans.size());
                    // Only the first misfit is kept. The walk goes on and still records a span for
                    // the misfit, so later indexes stay right and a syntax error further on takes
                    // precedence.
                    if (!misfit && !object)
                        misfit = DayOneExport::misfit(entryPath(index), QStringLiteral("is not an object"));
                    if (!misfit && length > maximumEntrySize)
                        misfit = DayOneExport::misfit(entryPath(index),
                                                      QStringLiteral("is larger than %1, more than any entry")
                                                          .arg(megabytes(maximumEntrySize)));
                    // Thrown at once, unlike the other misfits, because going on would let the
                    // list grow without limit. At 16 bytes a span, five million take about 80 MB,
                    // besides the vector's spare capacity.
                    if (index >= maximumEntryCount)
                        throw DayOneExport::misfit(
                            QStringLiteral("entries"),
                            QStringLiteral("hold more than %1 entries, more than any journal")
                                .arg(maximumEntryCount));
                    m_spans.push_back({start, length});
                } while (json.take(','));
                json.expect(']', "a “,” or “]” is missing");
            } while (json.take(','));
            json.expect('}', "a “,” or “}” is missing");
        }
        json.skipSpace();
        if (!json.atEnd())
            json.fail("there is more after the document");
    } catch (const JsonByteStream::Malformed& malformed) {
        // Only syntax errors are translated here; a misfit thrown above, or Stopped from the hook,
        // passes through as it is.
        throw DayOneExport::notJson(malformed.problem, malformed.offset);
    }
    if (!sawEntries)
        throw DayOneExport::misfit(QStringLiteral("entries"), QStringLiteral("is missing"));
    if (misfit)
        throw *misfit;
    m_spans.shrink_to_fit();
}

void DayOneExportReader::requireUnchanged() const {
    if (m_fd < 0)
        return;
    struct stat info;
    // This notices writes to the open file. Another file renamed over its path does not count,
    // since the descriptor still reads the old one, where the spans still hold.
    if (::fstat(m_fd, &info) != 0 || info.st_size != m_size || modificationOf(info) != m_modified)
        throw ImportExportError(
            QStringLiteral("File"), 2,
            QStringLiteral("The file “%1” changed while it was being read. Wait until nothing "
                           "writes to it, then choose it again.")
                .arg(m_fileName));
}

// A negative `from` counts as 0; a `from` at or past count(), or a maxCount of 0, gives an empty
// list.
std::vector<DayOneRawEntry> DayOneExportReader::entries(qint64 from, qint64 maxCount, qint64 maxBytes) const {
    requireUnchanged();
    std::vector<DayOneRawEntry> read;
    qint64 bytes = 0;
    for (qint64 i = std::max<qint64>(from, 0); i < count() && qint64(read.size()) < maxCount; ++i) {
        const Span& span = m_spans[size_t(i)];
        // The first entry is taken whatever its size, so a caller can always move on. With the
        // default 4 MB, entries of 3 MB and 2 MB come in two calls, as 3 + 2 is over the limit.
        if (!read.empty() && bytes + span.length > maxBytes)
            break;
        QByteArray json;
        if (m_fd < 0) {
            json = m_bytes.mid(span.offset, span.length);
        } else {
            JsonByteStream file(m_fd, m_size, m_fileName);
            json = file.bytes(span.offset, span.offset + span.length);
            // A short read suggests the file was cut after the check at the top; checking again
            // gives the user that reason and not a decoding error.
            if (json.size() != span.length)
                requireUnchanged();
        }
        read.push_back(DayOneExport::entryFromJson(json, i, span.offset));
        bytes += span.length;
    }
    return read;
}

DayOneRawEntry DayOneExportReader::entry(qint64 index) const {
    // The byte limit cannot hold back a lone entry, so an empty result means the index is at or
    // past count().
    std::vector<DayOneRawEntry> one = entries(index, 1);
    if (one.empty())
        throw DayOneExport::misfit(entryPath(index), QStringLiteral("is missing"));
    return std::move(one.front());
}

// Taking the shared pointer by value keeps the reader and its descriptor alive while a worker runs
// this. An import error is returned as a value, with no records; no records and no error means the
// end was reached.
DayOneExportReader::Stretch DayOneExportReader::stretchFrom(std::shared_ptr<const DayOneExportReader> reader,
                                                            qint64 from) {
    Stretch stretch;
    try {
        // Few enough that the memory a stretch takes stays small, many enough that the trips to
        // the worker cost nothing.
        stretch.records = reader->entries(from, 64);
    } catch (const ImportExportError& error) {
        stretch.error = error;
    }
    return stretch;
}

void DayOneExportReader::validate(const ReadHook& hook) const {
    qint64 done = 0;
    for (qint64 i = 0; i < count();) {
        // Called before each batch, with the lengths of the entries already decoded. The text
        // around the entries is not counted, so `done` never reaches m_size.
        if (hook)
            hook(done, m_size);
        const qint64 before = i;
        const std::vector<DayOneRawEntry> read = entries(i, 256);
        // The byte limit may return fewer than 256, so the index moves by what came back; that is
        // at least one, so the loop ends.
        i += qint64(read.size());
        for (qint64 k = before; k < i; ++k)
            done += m_spans[size_t(k)].length;
    }
}

bool DayOneExportReader::holdsExport(const QString& path, const ReadHook& hook) {
    struct stat info;
    QString why;
    const int fd = openRegular(path, &info, &why);
    if (fd < 0)
        return false;
    bool holds = false;
    // A file over the limit is not read at all and counts as no export.
    if (info.st_size <= maximumFileSize) {
        try {
            JsonByteStream json(fd, info.st_size, QFileInfo(path).fileName(), hook);
            holds = DayOneExport::isExport(json);
        } catch (const ImportExportError&) {
            holds = false; // a read failed
        } catch (...) {
            ::close(fd);
            throw; // the hook stopped it
        }
    }
    ::close(fd);
    return holds;
}
