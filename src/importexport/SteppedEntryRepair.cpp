#include "importexport/SteppedEntryRepair.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/EventLoopYield.h"
#include "store/EntryChanges.h"
#include "store/JobTurn.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/WriteAheadLog.h"

#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <qcoro/qcorofuture.h>

namespace SteppedEntryRepair {

namespace {

// How long one step of a batch's save may keep the main thread.
constexpr std::chrono::milliseconds saveStretch{8};
// How often a batch looks whether a save in steps begun outside the queue has ended.
constexpr std::chrono::milliseconds otherSaveWait{20};

} // namespace

std::function<std::optional<Fix>(JournalEntry&)>
bodyRepair(std::function<std::optional<QString>(JournalEntry&)> repair) {
    return [repair = std::move(repair)](JournalEntry& entry) -> std::optional<Fix> {
        if (std::optional<QString> body = repair(entry))
            return Fix{std::move(*body), std::nullopt};
        return std::nullopt;
    };
}

QCoro::Task<Outcome> run(ModelContext& context, Steps steps, QPointer<QObject> owner) {
    const bool owned = !owner.isNull();
    QPointer<ModelContext> contextGuard(&context);
    auto gone = [&] { return (owned && !owner) || !contextGuard; };
    Outcome outcome;

    QCoro::Task<JobTurn::Taken> taking = JobTurn::take(context, steps.jobName);
    JobTurn::Taken taken = co_await taking;
    if (gone()) {
        outcome.status = Outcome::Status::abandoned;
        co_return outcome;
    }
    if (taken.failure) {
        outcome.status = Outcome::Status::fetchFailed;
        outcome.failure = *taken.failure;
        co_return outcome;
    }
    const BulkJobQueue::Turn turn = std::move(taken.turn);
    if (!steps.unfinishedKey.isEmpty()) {
        auto settings = AppPaths::openSettings();
        settings->setValue(steps.unfinishedKey, true);
        settings->sync();
    }
    // Ended, one way or the other, unless cut short: then the next start runs it again.
    const auto noteEnd = qScopeGuard([&] {
        if (steps.unfinishedKey.isEmpty() || outcome.status == Outcome::Status::abandoned)
            return;
        auto settings = AppPaths::openSettings();
        settings->remove(steps.unfinishedKey);
        settings->sync();
    });

    // Only the identities up front; the entries are read a block at a time between the turns, so no
    // single step reads the whole library.
    std::vector<PersistentIdentifier> ids;
    try {
        FetchDescriptor<JournalEntry> descriptor;
        descriptor.predicate = steps.only;
        if (!steps.includeTrashed)
            descriptor.predicate = steps.only && Predicate::isNull(QStringLiteral("trashedDate"));
        ids = context.fetchIdentifiers(descriptor);
    } catch (const StoreError& error) {
        outcome.status = Outcome::Status::fetchFailed;
        outcome.failure = error.reasonForUser();
        outcome.failureDetail = error.description();
        co_return outcome;
    }
    const int total = int(ids.size());
    outcome.total = total;

    // The entries are read a block ahead, in one statement per block; each is looked at only in
    // its own turn, so one deleted or edited after the block was read is seen as it now is.
    constexpr std::size_t readAhead = 64;
    std::vector<std::shared_ptr<JournalEntry>> ahead;
    std::size_t aheadStart = 0;
    const auto entryAt = [&](std::size_t position) -> std::shared_ptr<JournalEntry> {
        if (position >= aheadStart + ahead.size()) {
            aheadStart = position;
            const std::size_t end = std::min(ids.size(), position + readAhead);
            const std::vector<PersistentIdentifier> block(ids.begin() + std::ptrdiff_t(position),
                                                          ids.begin() + std::ptrdiff_t(end));
            try {
                ahead = context.models<JournalEntry>(block);
            } catch (const StoreError&) {
                // Read one by one instead, so only an entry that cannot be read is passed over.
                ahead.assign(block.size(), nullptr);
                for (std::size_t k = 0; k < block.size(); ++k) {
                    try {
                        ahead[k] = context.model<JournalEntry>(block[k]);
                    } catch (const StoreError&) {
                    }
                }
            }
        }
        return std::exchange(ahead[position - aheadStart], nullptr);
    };
    std::vector<std::shared_ptr<JournalEntry>> toRepair;
    for (int i = 0; i < total; ++i) {
        if (steps.reading)
            steps.reading(i + 1, total);
        if ((i + 1) % steps.chunkSize == 0 || i == total - 1) {
            if (steps.yielding)
                steps.yielding(i + 1, total);
            co_await yieldToEventLoop();
            if (gone()) { // the application is going away
                outcome.status = Outcome::Status::abandoned;
                co_return outcome;
            }
        }
        try {
            const auto entry = entryAt(std::size_t(i));
            if (!entry || !entry->isLiveIn(context)) // deleted since the run began
                continue;
            if (steps.repair(*entry)) {
                toRepair.push_back(entry);
                if (steps.found)
                    steps.found(int(toRepair.size()));
            }
        } catch (const StoreError&) {
            continue; // an entry that cannot be read is left as it is
        }
    }
    if (toRepair.empty())
        co_return outcome;

    if (steps.saving)
        steps.saving(int(toRepair.size()));
    // Others' pending work is stored first, in a save of its own: each batch's transaction below
    // then holds the run's work and nothing else.
    try {
        context.save();
    } catch (const StoreError& error) {
        outcome.status = Outcome::Status::saveFailed;
        outcome.failure = error.reasonForUser();
        outcome.failureDetail = error.description();
        co_return outcome;
    }
    const QString storePath = context.container().storePath();
    // One transaction per batch, saved in steps: its pages reach the log between turns, and the
    // disk syncs of the log run on a worker, one before the commit and one after it (the commit
    // itself syncs nothing: a sync, however small, can wait long behind others' disk work). The
    // log is started over on a worker before the first batch and copied into the store file once,
    // on a worker, after the last: starting it over syncs on the committing thread, and a copy that
    // empties it makes the next commit start it over. So no turn of the main thread waits for the disk, and a
    // batch counts as stored only once it is on the disk. Each batch computes its repairs again from the
    // bodies as they now read, and lets go of its entries once stored (letting go of tens of thousands at the
    // end would be a long stretch of its own).
    auto holdCheckpoints = std::make_unique<ModelContext::CheckpointHold>(context);
    const QFuture<void> logStarted = WriteAheadLog::startLog(storePath);
    co_await logStarted;
    for (std::size_t start = 0; start < toRepair.size(); start += steps.saveBatchSize) {
        co_await yieldToEventLoop();
        if (gone()) {
            outcome.status = Outcome::Status::abandoned;
            break;
        }
        // A save in steps begun outside the queue has the store until it ends.
        while (contextGuard && context.isSavingInSteps() && !gone())
            co_await waitFor(otherSaveWait);
        if (gone()) {
            outcome.status = Outcome::Status::abandoned;
            break;
        }
        const std::size_t end = std::min(toRepair.size(), start + steps.saveBatchSize);
        int inBatch = 0;
        bool failed = false;
        try {
            context.bulkJobs().saveUsersWriting();
            if (steps.beforeBatch)
                steps.beforeBatch();
            const QDateTime batchTime = Clock::now();
            context.beginSteppedSave(ModelContext::LogSync::byCaller);
            {
                const ModelContext::SteppedWork batchWork(context);
                for (std::size_t j = start; j < end; ++j) {
                    JournalEntry& entry = *toRepair[j];
                    if (entry.isDeleted() || (!steps.includeTrashed && entry.trashedDate()))
                        continue;
                    std::optional<Fix> fix = steps.repair(entry);
                    if (!fix)
                        continue;
                    fix->appliedAt = batchTime;
                    steps.apply(entry, *fix);
                    ++inBatch;
                }
            }
            while (!context.saveStep(saveStretch)) {
                co_await yieldToEventLoop();
                if (gone())
                    break;
            }
            if (!gone()) {
                const QFuture<void> synced = WriteAheadLog::syncToDisk(storePath);
                co_await synced;
                if (!gone()) {
                    context.commitSteppedSave();
                    // The commit left its sync to this run: the batch counts once it is on the disk.
                    const QFuture<QString> durable = WriteAheadLog::syncCommitted(storePath);
                    const QString syncFailure = co_await durable;
                    if (!syncFailure.isEmpty()) {
                        failed = true;
                        outcome.failure = syncFailure;
                    }
                }
            }
        } catch (const StoreError& error) {
            failed = true;
            outcome.failure = error.reasonForUser();
            outcome.failureDetail = error.description();
        }
        if (failed || gone()) {
            // The batch's work goes; whatever else was made meanwhile stays.
            if (contextGuard && context.isSavingInSteps())
                context.discardSteppedSave();
            outcome.status = failed ? Outcome::Status::saveFailed : Outcome::Status::abandoned;
            break;
        }
        outcome.changed += inBatch;
        for (std::size_t j = start; j < end; ++j)
            toRepair[j].reset();
    }
    holdCheckpoints.reset();
    if (outcome.status == Outcome::Status::abandoned)
        co_return outcome;
    if (outcome.changed > 0) {
        const QFuture<void> checkpointed = WriteAheadLog::checkpoint(storePath);
        co_await checkpointed;
    }
    if (outcome.changed > 0)
        EntryChanges::announceEverything();
    co_return outcome;
}

} // namespace SteppedEntryRepair
