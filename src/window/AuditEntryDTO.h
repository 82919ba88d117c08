#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

// One row of an audit list: a plain picture of one live entry and its journal, made off the
// main thread. Identified by `uuid`.
struct AuditEntryDTO {
    QUuid uuid;
    QString title; // as stored: untrimmed, possibly empty
    QDateTime creationDate;
    QUuid journalID;
    QString journalName;
    QString journalColorHex;

    friend bool operator==(const AuditEntryDTO&, const AuditEntryDTO&) = default;
};

// One journal's section of an audit list. Identified by `journalID`.
struct AuditJournalSectionDTO {
    QUuid journalID;
    QString journalName;
    QString journalColorHex;
    QList<AuditEntryDTO> dtos; // in the load's order

    friend bool operator==(const AuditJournalSectionDTO&, const AuditJournalSectionDTO&) = default;
};
