/*
 * Reads the entries of one journal out of a ModelContext and flattens them into value structs
 * whose defaulted equality compares member by member. snapshotJournal does the reading: dates
 * become milliseconds, attachments carry the bytes of their media files, and the result is put in
 * a fixed order so that two vectors can be compared directly. The snapshots hold no store objects,
 * so they stay usable after the store they came from is closed. When a comparison fails, PrintTo
 * gives GoogleTest a readable line.
 */
#pragma once

// A journal's content as plain values, to compare a journal with its restored copy field by
// field. Shared by the unit and the end-to-end tests (header only).
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"
#include "store/Tag.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <ostream>
#include <tuple>
#include <vector>

struct StoredAttachmentSnapshot {
    QString filename;
    QString typeRaw;
    qint64 creationDate = 0;
    QByteArray bytes; // the file the name resolves to in the media folder

    friend bool operator==(const StoredAttachmentSnapshot&, const StoredAttachmentSnapshot&) = default;
};

struct EntrySnapshot {
    QString title;
    QString bodyText;
    qint64 creationDate = 0;
    std::optional<qint64> modifiedDate;
    std::optional<qint64> trashedDate;
    bool isStarred = false;
    bool isPinned = false;
    std::optional<QString> weatherSummary;
    std::optional<QString> deviceInfo;
    std::optional<QString> originalUUID;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> locationName;
    std::optional<QString> moodRaw;
    QStringList tags; // sorted
    // In the order the entry returns them: unlike the tags they are not sorted, so their order
    // takes part in the comparison.
    std::vector<StoredAttachmentSnapshot> attachments;

    friend bool operator==(const EntrySnapshot&, const EntrySnapshot&) = default;
};

// GoogleTest finds this overload by argument-dependent lookup. It prints only part of the
// snapshot, with byte counts in place of media content, so two snapshots that differ in isStarred
// or locationName alone print alike.
inline void PrintTo(const EntrySnapshot& e, std::ostream* os) {
    *os << "{" << e.title.toStdString() << " | " << e.bodyText.toStdString() << " | " << e.creationDate
        << " | tags " << e.tags.join(',').toStdString() << " | media";
    for (const auto& a : e.attachments)
        *os << " " << a.filename.toStdString() << ":" << a.typeRaw.toStdString() << ":" << a.bytes.size();
    *os << " | mood " << e.moodRaw.value_or("-").toStdString() << " | trashed "
        << (e.trashedDate ? std::to_string(*e.trashedDate) : "-") << "}";
}

// An absent date stays absent instead of becoming 0, which would be the epoch.
inline std::optional<qint64> millis(const std::optional<QDateTime>& date) {
    return date ? std::optional<qint64>(date->toMSecsSinceEpoch()) : std::nullopt;
}

// The journal's entries ordered by creation date and title, their tags sorted.
inline std::vector<EntrySnapshot> snapshotJournal(ModelContext& context,
                                                  const std::shared_ptr<Journal>& journal) {
    std::vector<EntrySnapshot> result;
    const auto entries = context.fetch(FetchDescriptor<JournalEntry>(
        Predicate::equal(QStringLiteral("journal"), QVariant::fromValue(journal->persistentModelID()))));
    for (const auto& entry : entries) {
        EntrySnapshot s;
        s.title = entry->title();
        s.bodyText = entry->bodyText();
        s.creationDate = entry->creationDate().toMSecsSinceEpoch();
        s.modifiedDate = millis(entry->modifiedDate());
        s.trashedDate = millis(entry->trashedDate());
        s.isStarred = entry->isStarred();
        s.isPinned = entry->isPinned();
        s.weatherSummary = entry->weatherSummary();
        s.deviceInfo = entry->deviceInfo();
        s.originalUUID = entry->originalUUID();
        s.latitude = entry->latitude();
        s.longitude = entry->longitude();
        s.locationName = entry->locationName();
        s.moodRaw = entry->moodRaw();
        for (const auto& tag : entry->tags())
            s.tags << tag->name();
        s.tags.sort();
        for (const auto& attachment : entry->attachments()) {
            // A file that can't be opened yields empty bytes, so a missing file and an empty one
            // look the same here.
            QFile file(LocalMediaManager::shared().resolveMediaURL(attachment->filename()));
            s.attachments.push_back({attachment->filename(), attachment->typeRaw(),
                                     attachment->creationDate().toMSecsSinceEpoch(),
                                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()});
        }
        result.push_back(std::move(s));
    }
    // Body text breaks ties of date and title. Entries equal in all three may come out in either
    // order, since std::sort is not stable.
    std::sort(result.begin(), result.end(), [](const EntrySnapshot& a, const EntrySnapshot& b) {
        return std::tie(a.creationDate, a.title, a.bodyText) < std::tie(b.creationDate, b.title, b.bodyText);
    });
    return result;
}
