#pragma once

#include "sync/SyncError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The records of one sync exchange. "GET /sync" answers with a SyncPayload and "POST /sync"
// brings one; both directions use the same JSON: member names as the fields are named here,
// optional members left out when empty (and read as empty when missing or null), UUIDs written
// in upper case and read in either case, dates as described in SyncDateCoding.

struct SyncJournalDTO {
    QUuid id;
    QString name;
    QString colorHex;
    std::optional<QString> iconName;
    qint64 sortOrder = 0;
    QDateTime creationDate;
};

struct SyncEntryDTO {
    QUuid id;
    QString title;
    QString bodyText;
    QDateTime creationDate;
    std::optional<QDateTime> modifiedDate;
    std::optional<QDateTime> trashedDate;
    std::optional<QString> previewSnippet;
    bool isStarred = false;
    bool isPinned = false;
    std::optional<QString> weatherSummary;
    std::optional<QString> deviceInfo;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> locationName;
    std::optional<QString> moodRaw;
    std::optional<QUuid> journalID;
    QStringList tagNames;
};

struct SyncAttachmentDTO {
    QUuid id;
    QString typeRaw;
    // A name in the media folder; an incoming one is either empty or passes the media store's
    // name rule, so it can never point outside that folder.
    QString filename;
    QDateTime creationDate;
    std::optional<QUuid> entryID;
};

struct SyncTagDTO {
    QString name;
};

struct SyncPayload {
    QDateTime serverTimestamp;
    QList<SyncJournalDTO> journals;
    std::optional<QList<QUuid>> deletedJournalIDs;
    std::optional<QDateTime> lastSyncTimestamp;
    std::optional<bool> forceDelete;
    QList<SyncEntryDTO> entries;
    QList<SyncAttachmentDTO> attachments;
    QList<SyncTagDTO> tags;
    std::optional<QList<QUuid>> deletedAttachmentIDs;

    // Compact UTF-8 JSON, members in field order. Throws SyncCodingError when a latitude or
    // longitude is not a finite number (JSON has no form for it).
    QByteArray encoded() const;

    // Reads a whole document or nothing: throws SyncCodingError on bytes that are not JSON, a
    // top level that is not an object, a required member missing or null, a member of the wrong
    // JSON type, a malformed UUID, a date in none of the accepted forms ("Invalid date: " and the
    // text), a number out of range, or an attachment file name that is not a plain name.
    // Unknown members are ignored.
    static SyncPayload decoded(const QByteArray& json);
};
