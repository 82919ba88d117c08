/*
 * Turns the version that does not stay in an entry into an entry of its own. insertCopy() takes
 * title, body and mood from that version and the other values it sets from the entry. The media
 * records come from duplicateMedia() and are hung on the copy last.
 */
#include "store/ConflictedCopy.h"

#include "store/Attachment.h"
#include "store/EntryConditions.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"

QString ConflictedCopy::title(const QString& versionTitle) {
    // The suffix has to stay at the end: EntryConditions::isConflictedCopy() tests how a title
    // ends, so text added after it would hide the copy from that test.
    return (versionTitle.isEmpty() ? QStringLiteral("Untitled Entry") : versionTitle) +
           EntryConditions::conflictedCopySuffix;
}

std::vector<std::shared_ptr<Attachment>> ConflictedCopy::duplicateMedia(JournalEntry& entry) {
    std::vector<std::shared_ptr<Attachment>> media;
    for (const auto& original : entry.attachments()) {
        if (original->isDeleted())
            continue;
        // The photo type is a placeholder: the raw type copied next replaces it, without a detour
        // through the enum.
        auto duplicate = Attachment::make(original->filename(), AttachmentType::photo);
        duplicate->setTypeRaw(original->typeRaw());
        duplicate->setCreationDate(original->creationDate());
        media.push_back(std::move(duplicate));
    }
    return media;
}

std::shared_ptr<JournalEntry> ConflictedCopy::insertCopy(JournalEntry& entry, const Version& version,
                                                         ModelContext& context) {
    auto copy = JournalEntry::make(title(version.title), version.bodyText, entry.creationDate(),
                                   entry.modifiedDate(), entry.journal());
    copy->setMoodRaw(version.moodRaw);
    copy->setTrashedDate(entry.trashedDate());
    copy->setIsStarred(entry.isStarred());
    copy->setIsPinned(entry.isPinned());
    copy->setWeatherSummary(entry.weatherSummary());
    copy->setDeviceInfo(entry.deviceInfo());
    copy->setLatitude(entry.latitude());
    copy->setLongitude(entry.longitude());
    copy->setLocationName(entry.locationName());
    copy->setTags(entry.tags());
    const auto media = duplicateMedia(entry);
    context.insert(copy);
    for (const auto& duplicate : media)
        copy->appendAttachment(duplicate);
    return copy;
}
