#pragma once

#include <QMutex>
#include <QString>
#include <QStringView>

#include <atomic>
#include <memory>
#include <optional>

// Texts kept out of memory: written once to a file of their own and read back by place when they
// are needed, so that many long texts that are seldom read (the search forms of a journal's
// entries) cost disk, not memory. The file has no name (it lives in the program's private
// temporary folder only while open), so it goes with the last holder of this object, and with the
// process however that ends. Where no such file can be made or written (a full disk), texts stay
// in memory instead: a text is never lost, only the memory is not saved.
//
// Appending and reading are safe from any thread.
class SpilledTexts {
public:
    // A new, empty set of texts with a file of its own.
    static std::shared_ptr<SpilledTexts> create();
    // A new, empty set of texts kept in memory (a few short texts, not worth a file).
    static std::shared_ptr<SpilledTexts> createInMemory();
    ~SpilledTexts();
    SpilledTexts(const SpilledTexts&) = delete;
    SpilledTexts& operator=(const SpilledTexts&) = delete;

    // Keeps `text` and returns its place, by which it is read back.
    qint64 append(QStringView text);
    // The `length` characters kept at `place`; none when they cannot be read back (a disk error).
    std::optional<QString> read(qint64 place, qint64 length) const;
    // Whether the texts are in a file (false once they had to stay in memory).
    bool isOnDisk() const;

    // Reads texts in about the order they were appended in, a stretch of the file at a time: a
    // pass over many texts costs one read per stretch instead of one per text. It reads texts
    // appended before it was made. One reader per thread.
    class Reader {
    public:
        explicit Reader(std::shared_ptr<const SpilledTexts> texts);
        // The text at `place`, valid until the next call; none when it cannot be read.
        std::optional<QStringView> text(qint64 place, qint64 length);
        const SpilledTexts* texts() const { return m_texts.get(); }

    private:
        std::shared_ptr<const SpilledTexts> m_texts;
        QString m_window;
        qint64 m_windowPlace = -1;
        std::optional<QString> m_single;
    };

private:
    SpilledTexts() = default;
    // Reads up to `length` characters at `place` of the file; how many it could.
    qint64 readFile(qint64 place, qint64 length, QChar* into) const;

    // Texts kept in memory have places with this bit set.
    static constexpr qint64 inMemory = qint64(1) << 62;

    int m_fd = -1;
    std::atomic<qint64> m_fileEnd{0}; // in characters
    std::atomic<bool> m_onDisk{false};
    mutable QMutex m_memoryMutex;
    QString m_memory;
};
