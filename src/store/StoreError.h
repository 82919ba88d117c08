#pragma once

#include <QString>

#include <stdexcept>

// An error of the persistence layer. Thrown at the layer's boundary (opening a store, fetching,
// saving); callers that may go on without the result catch it and decide.
class StoreError : public std::runtime_error {
public:
    enum class Kind {
        Unreadable,   // the file is not a store we can read (corrupt, foreign layout)
        Busy,         // another process has the store open
        NewerVersion, // written by a newer version of the program
        CannotCreate, // the folder or file cannot be created or opened
        Constraint,   // a save broke a rule of the store (a duplicate tag name, say)
        Io,           // any other failure of the database, reading or writing the disk included
        DiskFull,     // the disk (or the user's quota) has no room left
        ReadOnly,     // the file, its folder or the file system only allows reading
    };

    // Whether the file itself is beyond reading (corrupt, not a store of ours). Every other
    // failure says nothing about the file: a full disk, a read-only mount or a failing device
    // is no reason to give up on it.
    bool isUnreadableFile() const { return m_kind == Kind::Unreadable; }

    StoreError(Kind kind, const QString& description)
        : std::runtime_error(description.toStdString()), m_kind(kind), m_description(description) {}

    Kind kind() const { return m_kind; }
    QString description() const { return m_description; }
    // Why it failed, in the user's words, to follow a colon ("could not be saved: the disk is
    // full."): the kind's plain reason, else the store's own words without the statement it ran.
    QString reasonForUser() const {
        switch (m_kind) {
        case Kind::DiskFull:
            return QStringLiteral("the disk is full.");
        case Kind::ReadOnly:
            return QStringLiteral(
                "the journals can only be read (the store or its folder cannot be written).");
        case Kind::Busy:
            return QStringLiteral("the store is busy in another program.");
        case Kind::Io:
            return QStringLiteral("the disk reported an error.");
        default:
            break;
        }
        const qsizetype statement = m_description.indexOf(QStringLiteral(" ("));
        return (statement > 0 ? m_description.left(statement) : m_description) + QLatin1Char('.');
    }

private:
    Kind m_kind;
    QString m_description;
};
