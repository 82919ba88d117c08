// Reading a backup folder back as a new journal.
#include "importexport/JournalExporter.h"

#include "importexport/DayOneExport.h"
#include "importexport/DayOneImporter.h"
#include "importexport/ImportExportError.h"
#include "importexport/ImportUndoLog.h"
#include "importexport/Iso8601.h"
#include "importexport/QuillnestExportMetadata.h"
#include "importexport/TagResolver.h"
#include "platform/Clock.h"
#include "store/AppEvents.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/MediaCopy.h"
#include "store/ModelContext.h"
#include "store/Mood.h"
#include "store/Tag.h"

#include <QDir>
#include <QFile>

namespace {

// Turns a backup folder into a new journal in one synchronous pass. The JSON file and the sidecar
// are read first, then each record becomes an entry in the context, and a single save at the end
// stores them together. For each entry, restoreMedia takes the order from mediaInOrder, which
// pairs the JSON's media records with the sidecar's details, and copies the files in. One
// ImportUndoLog is shared by the whole pass, so a failure at a late record can also take back the
// earlier ones.
struct MediaSource {
    AttachmentType kind;
    QString folder;      // "photos", "videos" or "pdfs"
    QString defaultType; // when the record has no "type"
};

// The order matters: mediaInOrder indexes this table with the position of a list among photos,
// videos and pdfs.
const MediaSource mediaSources[] = {
    {AttachmentType::photo, QStringLiteral("photos"), QStringLiteral("jpeg")},
    {AttachmentType::video, QStringLiteral("videos"), QStringLiteral("mp4")},
    {AttachmentType::pdf, QStringLiteral("pdfs"), QStringLiteral("pdf")},
};

// Only borrows: the pointers lead into the table above, the decoded document and the sidecar,
// which must all outlive it.
struct PendingMedia {
    const MediaSource* source;
    const DayOneRawMedia* record;
    const QuillnestMediaDetails* details = nullptr;
    bool used = false;
};

// A missing date and one that does not parse both give the current time, so a bad date does not
// stop a restore.
QDateTime dateOrNow(const std::optional<QString>& text) {
    if (text) {
        if (auto date = Iso8601::parseInternetDateTime(*text))
            return *date;
    }
    return Clock::now();
}

// The record's media in the order they went out (the sidecar's order), then any the sidecar
// does not know in the order photos, videos, PDFs.
std::vector<PendingMedia> mediaInOrder(const DayOneRawEntry& record, const QuillnestEntryDetails* details) {
    std::vector<PendingMedia> all;
    const std::optional<std::vector<DayOneRawMedia>>* lists[] = {&record.photos, &record.videos,
                                                                 &record.pdfs};
    for (int k = 0; k < 3; ++k) {
        if (!*lists[k])
            continue;
        for (const DayOneRawMedia& item : **lists[k])
            all.push_back({&mediaSources[k], &item});
    }
    std::vector<PendingMedia> ordered;
    if (details) {
        // Sidecar order b, a with JSON photos a, c and PDF b gives b, a, c: the known ones first,
        // the leftover c at the end.
        for (const QuillnestMediaDetails& known : details->media) {
            for (PendingMedia& pending : all) {
                // The identifier counts only when there is no md5; a record with an md5 is not
                // matched by its identifier.
                const auto& key = pending.record->md5 ? pending.record->md5 : pending.record->identifier;
                // A record is claimed once, so two sidecar items with the same identifier take two
                // records instead of the same one twice.
                if (!pending.used && key == known.identifier) {
                    pending.used = true;
                    ordered.push_back({pending.source, pending.record, &known});
                    break;
                }
            }
        }
    }
    for (const PendingMedia& pending : all) {
        if (!pending.used)
            ordered.push_back(pending);
    }
    return ordered;
}

void restoreMedia(const DayOneRawEntry& record, const QuillnestEntryDetails* details, const QDir& folder,
                  const std::shared_ptr<JournalEntry>& entry, QString& body, ModelContext& context,
                  ImportUndoLog& undo) {
    for (const PendingMedia& pending : mediaInOrder(record, details)) {
        const DayOneRawMedia& item = *pending.record;
        // With md5 "ab12" and no type, a photo is looked for as "ab12.jpeg". An md5 that is
        // present but empty does not fall back to the identifier; the record is skipped.
        const QString base = item.md5 ? *item.md5 : item.identifier.value_or(QString());
        if (base.isEmpty())
            continue;
        const QString fileName = base + QLatin1Char('.') + item.type.value_or(pending.source->defaultType);
        // The names come from the backup's JSON: only a regular file right in its kind folder.
        auto source = MediaCopy::openSourceFile(folder.filePath(pending.source->folder), fileName);
        if (!source)
            continue;
        // The attachment gets its former file name back when the sidecar has a usable one, else it
        // keeps its name in the backup.
        QString wanted = fileName;
        if (pending.details && LocalMediaManager::isSafeFileName(pending.details->filename))
            wanted = pending.details->filename;
        const auto placed = MediaCopy::placeInMediaFolder(*source, wanted);
        if (!placed)
            continue;
        // Only a file this restore created is logged: undoing must not delete one that was in the
        // media folder before.
        if (placed->created)
            undo.addMediaFile(placed->name, entry);
        // Another file already had the name: the body follows the copy to its own name.
        body = MediaCopy::renameMediaReferences(body, wanted, placed->name);

        auto attachment = Attachment::make(placed->name, pending.source->kind);
        if (pending.details) {
            attachment->setTypeRaw(pending.details->typeRaw);
            attachment->setCreationDate(dateOrNow(pending.details->creationDate));
        }
        entry->appendAttachment(attachment);
        context.insert(attachment);
    }
}

} // namespace

// Opening the JSON, reading the sidecar and decoding all come before the first insert, so an error
// in them leaves nothing to take back.
std::shared_ptr<Journal> JournalExporter::restoreJournal(const QString& folder, ModelContext& context,
                                                         ProgressCallback progress) {
    QFile jsonFile(DayOneImporter::findExportJson(folder));
    if (!jsonFile.open(QIODevice::ReadOnly))
        throw ImportExportError(QStringLiteral("JournalExporter"), 3,
                                QStringLiteral("Export JSON not found in this folder."));
    const QByteArray json = jsonFile.readAll();
    jsonFile.close();
    const auto metadata = QuillnestExportMetadata::readFromFolder(folder);
    const DayOneExport document = DayOneExport::fromJson(json);

    const QHash<QString, QString> moods =
        metadata && metadata->entryMoods ? *metadata->entryMoods : QHash<QString, QString>();
    auto journal = Journal::make(
        metadata ? metadata->journalName + QStringLiteral(" (Restored)") : QStringLiteral("Restored Journal"),
        metadata ? metadata->colorHex : QStringLiteral("#007AFF"),
        metadata && metadata->iconName ? *metadata->iconName : QStringLiteral("book.closed.fill"), 0);
    context.insert(journal);

    const QDir backup(folder);
    const qint64 total = static_cast<qint64>(document.entries.size());
    // Declared outside the try block so that the catch can still reach it.
    ImportUndoLog undo;
    try {
        TagResolver tags(context, undo);
        for (qint64 i = 0; i < total; ++i) {
            const DayOneRawEntry& record = document.entries[static_cast<size_t>(i)];
            // The sidecar's details pair with the records by position; a record that is not the
            // one they were written for (an edited file) goes without them.
            const QuillnestEntryDetails* details = nullptr;
            // The sidecar's list may be shorter than the JSON's and may have gaps; such records
            // are restored from the JSON alone.
            if (metadata && metadata->entryDetails &&
                i < static_cast<qint64>(metadata->entryDetails->size())) {
                const auto& candidate = (*metadata->entryDetails)[static_cast<size_t>(i)];
                if (candidate && record.uuid == candidate->uuid)
                    details = &*candidate;
            }

            const QString text = record.text.value_or(QString());
            auto [title, body] = splitEntryText(text);
            // The sidecar's title settles what the text alone cannot. With title "Trip", the
            // heading "# Trip\n\n" is cut from the text. With an empty title the heading is empty
            // and the whole text is the body, even if it starts with "# Plan\n\n", which the split
            // would have taken for a title.
            if (details && details->title) {
                title = *details->title;
                const QString heading = entryText(title, QString());
                body = heading.isEmpty() || !text.startsWith(heading) ? text : text.mid(heading.size());
            }

            // Unlike the creation date, a missing modification date stays unset instead of
            // becoming the current time.
            std::optional<QDateTime> modified;
            if (record.modifiedDate)
                modified = Iso8601::parseInternetDateTime(*record.modifiedDate);
            auto entry = JournalEntry::make(title, body, dateOrNow(record.creationDate), modified, nullptr);
            entry->setJournal(journal);
            context.insert(entry);
            undo.addEntry(entry);

            // Location comes whole from one source: the sidecar does not fill gaps in a location
            // the record has.
            if (record.location) {
                entry->setLatitude(record.location->latitude);
                entry->setLongitude(record.location->longitude);
                entry->setLocationName(record.location->placeName);
            } else if (details) {
                entry->setLatitude(details->latitude);
                entry->setLongitude(details->longitude);
                entry->setLocationName(details->locationName);
            }
            if (record.weather)
                entry->setWeatherSummary(record.weather->conditionsDescription);
            entry->setOriginalUUID(details ? details->originalUUID : record.uuid);
            entry->setIsStarred(record.starred.value_or(false));
            entry->setIsPinned(record.isPinned.value_or(false));
            entry->setDeviceInfo(record.creationDeviceType);
            if (details && details->trashedDate)
                entry->setTrashedDate(Iso8601::parseInternetDateTime(*details->trashedDate));
            // Details decide the mood even when they hold none; the map by uuid serves only
            // records without details.
            const QString moodRaw = details       ? details->moodRaw.value_or(QString())
                                    : record.uuid ? moods.value(*record.uuid)
                                                  : QString();
            if (const auto mood = MoodRaw::fromRawValue(moodRaw))
                entry->setMood(mood);
            if (record.tags) {
                std::vector<std::shared_ptr<Tag>> entryTags;
                for (const QString& name : *record.tags)
                    entryTags.push_back(tags.resolve(name));
                entry->setTags(entryTags);
            }
            restoreMedia(record, details, backup, entry, body, context, undo);
            // Set again because restoreMedia may have changed the file names in the body since the
            // entry was made.
            entry->setBodyText(body);
            if (progress)
                progress(i + 1, total);
        }
        // Inside the try block, so a failed save is undone like a failed record.
        context.save();
    } catch (...) {
        // Nothing of the restore was saved: taking its records out leaves the store and the
        // context as they were.
        undo.undo(context);
        // The journal was never added to the undo log, so it is removed separately, after its
        // entries.
        context.remove(journal);
        throw;
    }
    AppEvents::postJournalEntryUpdated();
    return journal;
}
