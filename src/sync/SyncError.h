#pragma once

#include <QString>

#include <stdexcept>

// Why a merge refused a payload. Nothing was changed in either case. Described as text, it reads
// as its bare case name: the companion app sees that name in answers.
class SyncError : public std::runtime_error {
public:
    enum Code {
        massDeletionDetected, // would trash or delete more than the guards allow, without forceDelete
        syncInProgress,       // another payload is being applied
        journalsLocked,       // the journals were locked while it ran; its work was taken back
    };

    explicit SyncError(Code code) : std::runtime_error(name(code)), m_code(code) {}

    Code code() const { return m_code; }
    QString description() const { return QString::fromLatin1(name(m_code)); }

    friend bool operator==(const SyncError& a, const SyncError& b) { return a.m_code == b.m_code; }

private:
    static const char* name(Code code) {
        switch (code) {
        case massDeletionDetected:
            return "massDeletionDetected";
        case syncInProgress:
            return "syncInProgress";
        case journalsLocked:
            break;
        }
        return "journalsLocked";
    }

    Code m_code;
};

// A sync document that cannot be read or written: not JSON, a missing or mistyped member, a bad
// UUID or date, a number that JSON cannot carry. `description()` says what and where.
class SyncCodingError : public std::runtime_error {
public:
    explicit SyncCodingError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}

    QString description() const { return m_description; }

private:
    QString m_description;
};
