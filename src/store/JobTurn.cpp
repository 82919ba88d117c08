/*
 * Waits for a turn in the context's bulk job queue and turns a StoreError thrown by that wait into
 * values the caller can check.
 */
#include "store/JobTurn.h"

#include "store/ModelContext.h"
#include "store/StoreError.h"

namespace JobTurn {

QCoro::Task<Taken> take(ModelContext& context, QString job) {
    quint64 place = 0;
    return take(context, std::move(job), place);
}

QCoro::Task<Taken> take(ModelContext& context, QString job, quint64& place) {
    Taken taken;
    // Only StoreError becomes a value; another exception would leave through the task.
    try {
        // Awaited through a named local: GCC 12 mishandles temporaries in co_await expressions.
        QCoro::Task<BulkJobQueue::Turn> taking = context.bulkJobs().take(std::move(job), place);
        taken.turn = co_await taking;
    } catch (const StoreError& error) {
        taken.failure = error.reasonForUser();
        taken.error = error;
    }
    co_return taken;
}

} // namespace JobTurn
