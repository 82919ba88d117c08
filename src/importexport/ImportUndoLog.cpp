#include "importexport/ImportUndoLog.h"

#include "importexport/JobLog.h"
#include "platform/ConsoleLine.h"

#include "store/Attachment.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

MediaCopy::PlacementGuard ImportUndoLog::mediaGuard() const {
    return m_jobLog ? m_jobLog->mediaGuard() : MediaCopy::PlacementGuard();
}

void ImportUndoLog::addEntry(const std::shared_ptr<JournalEntry>& entry) {
    m_entries.push_back(entry);
    if (m_jobLog)
        m_jobLog->add(QStringLiteral("entry"), entry->id().toString(QUuid::WithoutBraces).toUpper());
}

void ImportUndoLog::addMediaFile(const QString& name, const std::shared_ptr<JournalEntry>& entry) {
    m_mediaFiles.emplace_back(name, entry ? entry->id() : QUuid());
}

void ImportUndoLog::releaseStoredEntries() {
    std::vector<std::shared_ptr<JournalEntry>> unsaved;
    for (auto& entry : m_entries) {
        if (entry->isStored())
            m_storedEntries.push_back(entry->persistentModelID());
        else
            unsaved.push_back(std::move(entry));
    }
    m_entries = std::move(unsaved);
}

void ImportUndoLog::addTag(const std::shared_ptr<Tag>& tag) {
    m_tags.push_back(tag);
    if (m_jobLog)
        m_jobLog->add(QStringLiteral("tag"), tag->name());
}

void ImportUndoLog::addFilledIn(const std::shared_ptr<JournalEntry>& entry,
                                const std::vector<std::shared_ptr<Attachment>>& added,
                                const QString& previousBody, const QString& filledBody) {
    m_filledIn.push_back({entry, added, previousBody});
    if (m_jobLog) {
        FillIn fillIn{entry->id(), {}, previousBody, filledBody};
        for (const auto& attachment : added)
            fillIn.attachmentIDs << attachment->id();
        m_jobLog->add(QStringLiteral("filled"), fillInLine(fillIn));
    }
}

QString ImportUndoLog::fillInLine(const FillIn& fillIn) {
    QJsonArray attachments;
    for (const QUuid& id : fillIn.attachmentIDs)
        attachments.append(id.toString(QUuid::WithoutBraces).toUpper());
    const QJsonObject object{
        {QStringLiteral("entry"), fillIn.entryID.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("attachments"), attachments},
        {QStringLiteral("before"), fillIn.previousBody},
        {QStringLiteral("after"), fillIn.filledBody}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<ImportUndoLog::FillIn> ImportUndoLog::readFillInLine(const QString& line) {
    const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
    FillIn fillIn;
    fillIn.entryID = QUuid::fromString(object.value(QStringLiteral("entry")).toString());
    if (fillIn.entryID.isNull())
        return std::nullopt;
    for (const QJsonValue& id : object.value(QStringLiteral("attachments")).toArray())
        fillIn.attachmentIDs << QUuid::fromString(id.toString());
    fillIn.previousBody = object.value(QStringLiteral("before")).toString();
    fillIn.filledBody = object.value(QStringLiteral("after")).toString();
    return fillIn;
}

std::optional<QString> ImportUndoLog::undo(ModelContext& context) {
    // The entries let go of after a save, read again (one removed for good meanwhile is gone).
    for (const PersistentIdentifier& id : m_storedEntries) {
        try {
            if (auto entry = context.model<JournalEntry>(id))
                m_entries.push_back(std::move(entry));
        } catch (const StoreError&) {
            // Not readable now: it stays, like a stored entry whose removal could not be saved.
        }
    }
    m_storedEntries.clear();
    // Never-saved records first: they leave without a save. Entries that a checkpoint stored
    // are remembered, so their files are known to be referenced by stored records.
    QSet<QUuid> stored;
    for (const auto& entry : m_entries) {
        if (!entry->isLiveIn(context))
            continue;
        if (entry->isStored())
            stored.insert(entry->id());
        else
            context.remove(entry);
    }
    // Media records added to entries that were there: never-saved ones leave, and the entry's
    // text is as it was; saved ones go with the saved entries below.
    bool storedFillIns = false;
    for (const FilledIn& filled : m_filledIn) {
        bool saved = false;
        for (const auto& attachment : filled.added) {
            if (!attachment->isLiveIn(context))
                continue;
            if (attachment->isStored())
                saved = true;
            else
                context.remove(attachment);
        }
        if (saved)
            storedFillIns = true;
        else if (filled.entry->isLiveIn(context))
            filled.entry->setBodyText(filled.previousBody);
    }
    bool storedTags = false;
    for (const auto& tag : m_tags) {
        if (!tag->isLiveIn(context))
            continue;
        if (tag->isStored())
            storedTags = true;
        else if (tag->entries().empty())
            context.remove(tag);
    }

    std::optional<QString> failure;
    // Entries whose added media records were saved: their files stay while the records do.
    QSet<QUuid> filledStored;
    if (!stored.isEmpty() || storedTags || storedFillIns) {
        const auto mark = context.markPendingChanges();
        for (const auto& entry : m_entries) {
            if (stored.contains(entry->id()))
                context.remove(entry);
        }
        for (const FilledIn& filled : m_filledIn) {
            bool saved = false;
            for (const auto& attachment : filled.added) {
                if (attachment->isLiveIn(context) && attachment->isStored()) {
                    context.remove(attachment);
                    saved = true;
                }
            }
            if (saved) {
                filledStored.insert(filled.entry->id());
                if (filled.entry->isLiveIn(context))
                    filled.entry->setBodyText(filled.previousBody);
            }
        }
        for (const auto& tag : m_tags) {
            if (tag->isLiveIn(context) && tag->entries().empty())
                context.remove(tag);
        }
        try {
            context.save();
            stored.clear();
            filledStored.clear();
        } catch (const StoreError& error) {
            // Left pending, the deletion would go through with some later save, after the
            // files were kept for it; the records stay instead, whole, with their files.
            context.rollback(mark);
            // The store's own words name the statement it ran: the console has them, the user
            // the reason.
            printConsoleLine(QStringLiteral("The job's records could not be removed again: ") +
                             error.description());
            failure = error.reasonForUser();
        }
    }

    const LocalMediaManager& media = LocalMediaManager::shared();
    for (const auto& [name, entryID] : m_mediaFiles) {
        if (stored.contains(entryID) || filledStored.contains(entryID))
            continue;
        if (const auto path = media.mediaFilePath(name))
            QFile::remove(*path);
    }
    m_entries.clear();
    m_storedEntries.clear();
    m_tags.clear();
    m_mediaFiles.clear();
    m_filledIn.clear();
    return failure;
}
