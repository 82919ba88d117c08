#pragma once

#include "importexport/DayOneExport.h"
#include "importexport/ImportExportError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JsonByteStream;

// A Day One export's JSON file (or a backup's), read an entry at a time: opening it walks the
// document once, checking its syntax and noting where each entry lies, without keeping any of
// it; entries are then decoded from the file as they are wanted. So an import or a restore holds
// a few entries at a time, never the whole document and its copies.
//
// Only a regular file is read (not a pipe, a device, or a link to one, which could block or never
// end), and only up to maximumFileSize. Every failure throws ImportExportError with the
// description the user is shown, and no partial result.
//
// Once opened, a reader is read-only: entries may be decoded on any thread.
class DayOneExportReader {
public:
    // No journal export comes near these; they stop a wrong pick from filling the memory.
    static constexpr qint64 maximumFileSize = qint64(4) << 30;
    static constexpr qint64 maximumEntrySize = qint64(512) << 20;

    // Called as the file is read with the bytes read so far and its size; may throw Stopped to
    // end the reading there (the program is ending, say).
    using ReadHook = std::function<void(qint64 done, qint64 total)>;
    struct Stopped {};

    // Opens the JSON file and walks it. Throws when it is no regular file, is too large, cannot be
    // read, is a zip archive, is not JSON, or is not an object holding an "entries" list of
    // objects.
    static std::shared_ptr<const DayOneExportReader> open(const QString& path, const ReadHook& hook = {});
    // The same over bytes in memory.
    static std::shared_ptr<const DayOneExportReader> fromBytes(QByteArray json);
    ~DayOneExportReader();
    DayOneExportReader(const DayOneExportReader&) = delete;
    DayOneExportReader& operator=(const DayOneExportReader&) = delete;

    qint64 count() const { return qint64(m_spans.size()); }
    // Entries [from, from + n), n at most `maxCount` and as many as fit in about `maxBytes` of
    // JSON (at least one). Throws ImportExportError naming the first value that does not fit, and
    // when the file changed since it was opened.
    std::vector<DayOneRawEntry> entries(qint64 from, qint64 maxCount,
                                        qint64 maxBytes = qint64(4) << 20) const;
    DayOneRawEntry entry(qint64 index) const;
    // The next stretch of entries from `from` (entries() with the count an import or a restore
    // holds at a time), or what stopped it: for a worker that decodes ahead of the main thread.
    struct Stretch {
        std::vector<DayOneRawEntry> records;
        std::optional<ImportExportError> error;
    };
    static Stretch stretchFrom(std::shared_ptr<const DayOneExportReader> reader, qint64 from);
    // Decodes every entry (keeping none): throws what reading them would. `hook` as for open().
    void validate(const ReadHook& hook = {}) const;

    // Whether the file reads as an export (DayOneExport::isExport), reading no more than that
    // takes; false for anything open() refuses. `hook` as for open().
    static bool holdsExport(const QString& path, const ReadHook& hook = {});

private:
    struct Span {
        qint64 offset;
        qint64 length;
    };
    DayOneExportReader() = default;
    void scan(JsonByteStream& json);
    void requireUnchanged() const;

    QString m_fileName;
    int m_fd = -1;
    QByteArray m_bytes; // when read from memory
    qint64 m_size = 0;
    qint64 m_modified = 0; // the file's modification time (ns) when opened
    std::vector<Span> m_spans;
};
