#include "importexport/DataMigrationManager.h"

#include "platform/MarkdownDestination.h"

#include "markdown/PreviewSnippet.h"
#include "platform/EventLoopYield.h"
#include "store/AppEvents.h"
#include "store/Attachment.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QPointer>

#include <algorithm>

namespace {

std::vector<DataMigrationManager::AttachmentLink> linksOf(JournalEntry& entry) {
    std::vector<DataMigrationManager::AttachmentLink> links;
    for (const auto& attachment : entry.attachments())
        links.push_back({attachment->id(), attachment->filename()});
    return links;
}

} // namespace

DataMigrationManager& DataMigrationManager::shared() {
    static DataMigrationManager* instance = new DataMigrationManager;
    return *instance;
}

DataMigrationManager::DataMigrationManager(QObject* parent) : QObject(parent) {}

std::optional<QString> DataMigrationManager::repairedBody(const QString& body,
                                                          const std::vector<AttachmentLink>& attachments) {
    if (attachments.empty())
        return std::nullopt;
    // One lowered copy for every attachment, taken before the first change.
    const QString lowered = body.toLower();
    QString current = body;
    bool changed = false;
    for (const AttachmentLink& attachment : attachments) {
        // Written so that the Markdown reader takes an odd name ("we)ird (1).jpeg") back whole.
        const QString target = MarkdownDestination::written(attachment.filename);
        const QString reference = QStringLiteral("![](") + target + QLatin1Char(')');
        // The id counts only where it stands apart from the attachment's own plain reference:
        // a file named after its id would otherwise have its only reference taken out by one run
        // and put back by the next.
        QString loweredWithoutOwn = lowered;
        loweredWithoutOwn.remove(reference.toLower());
        const QString id = attachment.id.toString(QUuid::WithoutBraces).toLower();
        if (loweredWithoutOwn.contains(id)) {
            if (current.contains(reference)) {
                current.remove(QStringLiteral("\n\n") + reference);
                current.remove(reference);
                changed = true;
            }
        } else if (attachment.filename.isEmpty() ? !lowered.contains(reference)
                                                 : !lowered.contains(attachment.filename.toLower()) &&
                                                       !lowered.contains(target.toLower())) {
            // A nameless attachment counts as linked once its empty reference is there; else
            // every run would append another.
            current += QStringLiteral("\n\n") + reference;
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    return current;
}

QCoro::Task<> DataMigrationManager::repairMediaTags(ModelContext& context) {
    if (m_isMigrating)
        co_return;
    QPointer<DataMigrationManager> self(this);
    QPointer<ModelContext> contextGuard(&context);
    setIsMigrating(true);
    setIsFinished(false);
    setCurrentProgress(0);
    setUpdatedCount(0);
    setStatusMessage(QStringLiteral("Fetching entries..."));

    // Only the identities up front; each chunk reads its own entries, so no single step reads
    // the whole library.
    std::vector<PersistentIdentifier> ids;
    try {
        ids = context.fetchIdentifiers(FetchDescriptor<JournalEntry>(Predicate::isNull(QStringLiteral("trashedDate"))));
    } catch (const StoreError&) {
        setStatusMessage(QStringLiteral("Failed to load journal entries."));
        setIsMigrating(false);
        co_return;
    }
    const int total = int(ids.size());
    setTotalEntries(total);

    std::vector<std::shared_ptr<JournalEntry>> toRepair;
    for (int i = 0; i < total; ++i) {
        setCurrentProgress(i + 1);
        if ((i + 1) % chunkSize == 0 || i == total - 1) {
            setStatusMessage(QStringLiteral("Repairing entry %1 of %2...").arg(i + 1).arg(m_totalEntries));
            co_await yieldToEventLoop();
            if (!self || !contextGuard) // the application is going away
                co_return;
        }
        try {
            const auto entry = context.model<JournalEntry>(ids[std::size_t(i)]);
            if (!entry || entry->isDeleted()) // deleted since the run began
                continue;
            if (repairedBody(entry->bodyText(), linksOf(*entry))) {
                toRepair.push_back(entry);
                setUpdatedCount(m_updatedCount + 1);
            }
        } catch (const StoreError&) {
            continue; // an entry that cannot be read is left as it is
        }
    }

    if (!toRepair.empty()) {
        setStatusMessage(QStringLiteral("Saving changes for %1 entries...").arg(m_updatedCount));
        // Saved in batches, one per turn of the event loop. Each batch computes its repairs again
        // from the bodies as they now read (an entry typed into meanwhile is repaired as it reads,
        // one deleted is passed over) and saves them in the same step, so its mark takes back
        // nothing but the batch's own changes.
        int updated = 0;
        for (std::size_t start = 0; start < toRepair.size(); start += saveBatchSize) {
            if (start > 0) {
                co_await yieldToEventLoop();
                if (!self || !contextGuard)
                    co_return;
            }
            const auto mark = context.markPendingChanges();
            int inBatch = 0;
            for (std::size_t j = start; j < std::min(toRepair.size(), start + saveBatchSize); ++j) {
                const auto& entry = toRepair[j];
                if (entry->isDeleted() || entry->trashedDate())
                    continue;
                const std::optional<QString> body = repairedBody(entry->bodyText(), linksOf(*entry));
                if (!body)
                    continue;
                entry->setBodyText(*body);
                entry->setPreviewSnippet(makePreviewSnippet(*body));
                ++inBatch;
            }
            if (inBatch == 0)
                continue;
            try {
                context.save();
            } catch (const StoreError& error) {
                context.rollback(mark);
                setUpdatedCount(updated);
                setIsMigrating(false);
                setStatusMessage(QStringLiteral("Failed to save the repaired entries: ") +
                                 error.description());
                if (updated > 0) // the batches before this one are stored
                    AppEvents::postJournalEntryUpdated();
                co_return;
            }
            updated += inBatch;
        }
        setUpdatedCount(updated);
        if (updated > 0)
            AppEvents::postJournalEntryUpdated();
    }
    setIsMigrating(false);
    setIsFinished(true);
    setStatusMessage(
        m_updatedCount > 0
            ? QStringLiteral("Complete! Cleaned and updated media tags for %1 entries.").arg(m_updatedCount)
            : QStringLiteral("Complete! All media attachments are properly linked and deduplicated."));
}

void DataMigrationManager::setIsMigrating(bool value) {
    if (m_isMigrating == value)
        return;
    m_isMigrating = value;
    emit isMigratingChanged(value);
}

void DataMigrationManager::setCurrentProgress(int value) {
    if (m_currentProgress == value)
        return;
    m_currentProgress = value;
    emit currentProgressChanged(value);
}

void DataMigrationManager::setTotalEntries(int value) {
    if (m_totalEntries == value)
        return;
    m_totalEntries = value;
    emit totalEntriesChanged(value);
}

void DataMigrationManager::setUpdatedCount(int value) {
    if (m_updatedCount == value)
        return;
    m_updatedCount = value;
    emit updatedCountChanged(value);
}

void DataMigrationManager::setIsFinished(bool value) {
    if (m_isFinished == value)
        return;
    m_isFinished = value;
    emit isFinishedChanged(value);
}

void DataMigrationManager::setStatusMessage(const QString& value) {
    if (m_statusMessage == value)
        return;
    m_statusMessage = value;
    emit statusMessageChanged(value);
}
