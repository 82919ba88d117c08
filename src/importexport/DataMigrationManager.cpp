/*
 * Repairs the links between an entry's Markdown body and its attachments, and publishes the
 * progress of a run as observable properties. The text work is a pure function from a body and a
 * list of ids and file names to a new body, or to none when nothing has to change. The run wraps
 * that function in callbacks for SteppedEntryRepair, which report back through the setters while
 * it works. Its outcome is then turned into the final flags and status text. The progress members
 * are shared by every run on the object, so a run must finish before the next starts.
 */
#include "importexport/DataMigrationManager.h"

#include "importexport/SteppedEntryRepair.h"
#include "markdown/PreviewSnippet.h"
#include "platform/ConsoleLine.h"
#include "platform/MarkdownDestination.h"
#include "store/Attachment.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"

#include <QPointer>

namespace {

// Copies the ids and file names into plain values, which is all repairedBody needs; an entry
// without attachments gives an empty list and so no repair.
std::vector<DataMigrationManager::AttachmentLink> linksOf(JournalEntry& entry) {
    std::vector<DataMigrationManager::AttachmentLink> links;
    for (const auto& attachment : entry.attachments())
        links.push_back({attachment->id(), attachment->filename()});
    return links;
}

} // namespace

// Created on the first call and not deleted here, so its destructor does not run during static
// teardown at exit.
DataMigrationManager& DataMigrationManager::shared() {
    static DataMigrationManager* instance = new DataMigrationManager;
    return *instance;
}

DataMigrationManager::DataMigrationManager(QObject* parent) : QObject(parent) {}

// Works on text alone. With an attachment whose name is written as "a.jpg", the body "Hi" becomes
// "Hi\n\n![](a.jpg)"; given that result, the name is found and the answer is none.
std::optional<QString> DataMigrationManager::repairedBody(const QString& body,
                                                          const std::vector<AttachmentLink>& attachments) {
    if (attachments.empty())
        return std::nullopt;
    // One lowered copy for every attachment, taken before the first change.
    const QString lowered = body.toLower();
    // Edits go to this copy while the tests for id and name read the lowered original, so a
    // reference appended for one attachment does not count as a mention for a later one.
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
                // The form with its blank line goes first; removing the bare reference first would
                // leave the two line breaks behind. "![](<id>) x\n\n![](a.jpg)" becomes "![](<id>)
                // x". The second removal takes those standing inside a line or at the start.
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
    // The flag is tested and set without a suspension in between, so a second call on the main
    // thread finds it set.
    if (m_isMigrating)
        co_return;
    // The object can be destroyed while the coroutine is suspended; this pointer then turns null,
    // which a bare "this" could not show.
    QPointer<DataMigrationManager> self(this);
    setIsMigrating(true);
    setIsFinished(false);
    setCurrentProgress(0);
    setUpdatedCount(0);
    setStatusMessage(QStringLiteral("Fetching entries..."));

    SteppedEntryRepair::Steps steps;
    steps.chunkSize = chunkSize;
    steps.saveBatchSize = saveBatchSize;
    steps.jobName = QStringLiteral("the media link repair");
    steps.unfinishedKey = QLatin1String(unfinishedKey);
    steps.repair = SteppedEntryRepair::bodyRepair(
        [](JournalEntry& entry) { return repairedBody(entry.bodyText(), linksOf(entry)); });
    // The snippet is derived from the body, so both are set together; changing only the body would
    // leave a stale preview.
    steps.apply = [](JournalEntry& entry, const SteppedEntryRepair::Fix& fix) {
        entry.setBodyText(fix.bodyText);
        entry.setPreviewSnippet(makePreviewSnippet(fix.bodyText));
    };
    // The total is taken from the first position only. A run without entries does not get here,
    // and takes its total from the outcome below.
    steps.reading = [this](int position, int total) {
        if (position == 1)
            setTotalEntries(total);
        setCurrentProgress(position);
    };
    steps.yielding = [this](int position, int) {
        setStatusMessage(QStringLiteral("Repairing entry %1 of %2...").arg(position).arg(m_totalEntries));
    };
    steps.found = [this](int found) { setUpdatedCount(found); };
    steps.saving = [this](int count) {
        setStatusMessage(QStringLiteral("Saving changes for %1 entries...").arg(count));
    };
    QCoro::Task<SteppedEntryRepair::Outcome> running =
        SteppedEntryRepair::run(context, std::move(steps), this);
    const SteppedEntryRepair::Outcome outcome = co_await running;
    using Status = SteppedEntryRepair::Outcome::Status;
    // The null test must come before any member is touched, as the object may be gone by now.
    if (!self || outcome.status == Status::abandoned)
        co_return;
    if (outcome.status == Status::fetchFailed) {
        setStatusMessage(QStringLiteral("Failed to load journal entries."));
        setIsMigrating(false);
        co_return;
    }
    setTotalEntries(outcome.total);
    setUpdatedCount(outcome.changed);
    setIsMigrating(false);
    // isFinished stays false after a failed save, so a watcher can tell it from a completed run.
    // The console gets the detailed text where there is one, the status message the short one.
    if (outcome.status == Status::saveFailed) {
        printConsoleLine(QStringLiteral("❌ The repaired entries could not be saved: ") +
                         (outcome.failureDetail.isEmpty() ? outcome.failure : outcome.failureDetail));
        setStatusMessage(QStringLiteral("Failed to save the repaired entries: ") + outcome.failure);
        co_return;
    }
    setIsFinished(true);
    setStatusMessage(
        m_updatedCount > 0
            ? QStringLiteral("Complete! Cleaned and updated media tags for %1 entries.").arg(m_updatedCount)
            : QStringLiteral("Complete! All media attachments are properly linked and deduplicated."));
}

// Like the other setters, stores the value before emitting, so a slot that reads the property back
// sees the new one, and stays silent when nothing changed.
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
