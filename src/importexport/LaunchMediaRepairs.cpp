/*
 * Runs the media repairs that are still due at launch, one after another, as coroutines on the
 * live store. The two one-time repairs share a pass over every entry, which rewrites bodies
 * through SteppedEntryRepair and turns its status into a MediaRepairOutcome. The launch routine
 * reads a settings flag per repair, awaits the repair and sets the flag only after a full run. It
 * then resumes the two sheet repairs whose unfinished flags are set. After each await it checks
 * that owner and context still exist before touching them.
 */
#include "importexport/LaunchMediaRepairs.h"

#include "importexport/DataMigrationManager.h"
#include "importexport/JournalCleaner.h"
#include "importexport/SteppedEntryRepair.h"
#include "platform/AppPaths.h"
#include "platform/ConsoleLine.h"
#include "store/EntryChanges.h"
#include "store/JournalEntry.h"
#include "store/ModelContext.h"

#include <QSettings>

namespace {

// A pass over every entry, trashed ones too, that writes `repair`'s body and the modified date.
QCoro::Task<SteppedEntryRepair::Outcome>
repairEveryEntry(ModelContext& context, QPointer<QObject> owner, std::function<void()> writeEdits,
                 std::function<std::optional<QString>(JournalEntry&)> repair,
                 std::function<void(JournalEntry&)> beforeApply = {}) {
    SteppedEntryRepair::Steps steps;
    steps.includeTrashed = true;
    steps.beforeBatch = std::move(writeEdits);
    steps.repair = SteppedEntryRepair::bodyRepair(std::move(repair));
    // Runs for an entry that has a fix. beforeApply comes first because it needs the old body,
    // which setBodyText then replaces.
    steps.apply = [beforeApply = std::move(beforeApply)](JournalEntry& entry,
                                                         const SteppedEntryRepair::Fix& fix) {
        if (beforeApply)
            beforeApply(entry);
        entry.setBodyText(fix.bodyText);
        entry.setModifiedDate(fix.appliedAt);
    };
    QCoro::Task<SteppedEntryRepair::Outcome> running =
        SteppedEntryRepair::run(context, std::move(steps), owner);
    co_return co_await running;
}

// The outcome of a pass, as far as it goes.
MediaRepairOutcome outcomeOf(const SteppedEntryRepair::Outcome& pass) {
    using Status = SteppedEntryRepair::Outcome::Status;
    // Entries changed before a failure or stop are still counted. An abandoned pass is marked
    // interrupted and carries no failure text, so callers can tell "stopped" from "could not be
    // saved".
    MediaRepairOutcome outcome;
    outcome.entries = pass.changed;
    if (pass.status == Status::fetchFailed || pass.status == Status::saveFailed)
        outcome.failure = pass.failure;
    outcome.interrupted = pass.status == Status::abandoned;
    return outcome;
}

} // namespace

QCoro::Task<MediaRepairOutcome> standardizeMediaTags(ModelContext& context, QPointer<QObject> owner,
                                                     std::function<void()> writeEdits) {
    QCoro::Task<SteppedEntryRepair::Outcome> pass =
        repairEveryEntry(context, owner, std::move(writeEdits),
                         [](JournalEntry& entry) { return MediaRepairs::standardizedBody(entry); });
    const MediaRepairOutcome outcome = outcomeOf(co_await pass);
    if (outcome.failure)
        printConsoleLine(QStringLiteral("❌ Standardized media tags could not be saved: ") + *outcome.failure);
    else if (outcome.entries > 0)
        printConsoleLine(QStringLiteral("✅ Standardized media tags across %1 entries.").arg(outcome.entries));
    co_return outcome;
}

QCoro::Task<MediaRepairOutcome> cleanKnownBrokenAttachments(ModelContext& context, QPointer<QObject> owner,
                                                            std::function<void()> writeEdits) {
    // Each entry counts once per image it named, as each image's own clean-up would count it.
    int rows = 0;
    // The pass's last callback holds a reference to rows. That works because rows lives in this
    // coroutine's frame, which stays suspended here until the pass has ended.
    QCoro::Task<SteppedEntryRepair::Outcome> pass = repairEveryEntry(
        context, owner, std::move(writeEdits),
        [](JournalEntry& entry) { return MediaRepairs::bodyWithoutKnownBrokenImages(entry.bodyText()); },
        [&rows](JournalEntry& entry) {
            // The repair returns only the new body, so the old one is run through again just to
            // count. An entry naming two of the images adds 2 to rows, while the pass counts it as
            // one changed entry.
            int named = 0;
            MediaRepairs::bodyWithoutKnownBrokenImages(entry.bodyText(), &named);
            rows += named;
        });
    MediaRepairOutcome outcome = outcomeOf(co_await pass);
    // Stops before the records are deleted: after a partial pass some bodies may still name these
    // images.
    if (!outcome.finished()) {
        if (outcome.failure)
            printConsoleLine(QStringLiteral("❌ Cleaned known-broken attachments could not be saved: ") +
                             *outcome.failure);
        co_return outcome;
    }
    outcome.entries = rows;
    // The records go once no body names them any more.
    const MediaRepairOutcome records = MediaRepairs::deleteKnownBrokenAttachments(context);
    if (records.failure) {
        // The failure is added to the outcome that already holds rows, since the body changes were
        // made before the deletion was tried.
        outcome.failure = records.failure;
        co_return outcome;
    }
    outcome.attachments = records.attachments;
    if (records.attachments > 0 && rows == 0)
        EntryChanges::announceEverything(); // the pass itself posted when it changed a body
    if (outcome.changedSomething())
        printConsoleLine(QStringLiteral("✅ Cleaned %1 entries and deleted %2 known-broken attachments.")
                             .arg(outcome.entries)
                             .arg(outcome.attachments));
    co_return outcome;
}

QCoro::Task<bool> runPendingMediaRepairs(ModelContext& context, QPointer<QObject> owner,
                                         std::function<void()> writeEdits,
                                         std::function<void(const ResumedRepair&)> resumed) {
    // The key is held by reference, so it must name a string that outlives the loop, as the
    // MediaRepairs keys do.
    struct Step {
        const QString& key;
        QCoro::Task<MediaRepairOutcome> (*repair)(ModelContext&, QPointer<QObject>, std::function<void()>);
    };
    QPointer<ModelContext> contextGuard(&context);
    // Remembers whether an owner was given at all. A null owner later means "destroyed" only if
    // there was one at the start; without this, a call with no owner would stop after its first
    // repair.
    const bool owned = !owner.isNull();
    bool allDone = true;
    for (const Step& step : {Step{MediaRepairs::standardizedKey, &standardizeMediaTags},
                             Step{MediaRepairs::cleanedKey, &cleanKnownBrokenAttachments}}) {
        if (!contextGuard)
            co_return false;
        if (AppPaths::openSettings()->value(step.key, false).toBool())
            continue;
        // writeEdits is copied, not moved, because the next step needs it too.
        QCoro::Task<MediaRepairOutcome> running = step.repair(context, owner, writeEdits);
        const MediaRepairOutcome outcome = co_await running;
        // Tested before finished(), so a stopped run leaves at once, with its flag unset and no
        // later repair started. A failed one only clears allDone and lets the next repair have its
        // turn.
        if (outcome.interrupted || (owned && !owner) || !contextGuard)
            co_return false; // the program is going away: the rest waits for the next launch
        if (!outcome.finished()) {
            allDone = false;
            continue; // try again at the next launch rather than claim a repair that was not stored
        }
        auto settings = AppPaths::openSettings();
        // Set after the repair has ended and synced at once. If the program dies in between, the
        // repair merely runs again and finds little or nothing to change.
        settings->setValue(step.key, true);
        settings->sync();
    }
    // The repairs the user started from a sheet that a crash or a quit cut short go on where they
    // stopped (a second pass changes only what the first did not reach).
    if (contextGuard &&
        AppPaths::openSettings()->value(QLatin1String(JournalCleaner::unfinishedDayOneLinksKey)).toBool()) {
        QCoro::Task<RepairResult> running = JournalCleaner::fixDayOneLinks(context, {}, owner);
        const RepairResult result = co_await running;
        // Checked before the result is reported, so resumed is not called once the owner or
        // context is gone.
        if ((owned && !owner) || !contextGuard)
            co_return false;
        if (result.failed()) {
            allDone = false;
            printConsoleLine(QStringLiteral("❌ The Day One links could not be normalized: ") +
                             result.consoleFailure());
        } else {
            printConsoleLine(
                QStringLiteral("✅ Finished normalizing media links: %1 entries.").arg(result.changed));
        }
        if (resumed)
            resumed({QStringLiteral("Normalize Media Links"), result.changed, result.failure});
    }
    if (contextGuard &&
        AppPaths::openSettings()->value(QLatin1String(DataMigrationManager::unfinishedKey)).toBool()) {
        // The manager lives in this coroutine's frame, so it lasts until the awaited repair has
        // ended and its count and message have been read.
        DataMigrationManager manager;
        QCoro::Task<> running = manager.repairMediaTags(context);
        co_await running;
        if ((owned && !owner) || !contextGuard)
            co_return false;
        ResumedRepair ended{QStringLiteral("the media link repair"), manager.updatedCount(), std::nullopt};
        // The repair returns no result of its own; isFinished tells success from failure, and on
        // failure the status message doubles as the reason passed to resumed.
        if (manager.isFinished()) {
            printConsoleLine(QStringLiteral("✅ Finished the media link repair: ") + manager.statusMessage());
        } else {
            allDone = false;
            ended.failure = manager.statusMessage();
            printConsoleLine(QStringLiteral("❌ The media link repair could not be finished: ") +
                             manager.statusMessage());
        }
        if (resumed)
            resumed(ended);
    }
    // False when a repair failed on this run, even if the ones after it went through.
    co_return allDone;
}
