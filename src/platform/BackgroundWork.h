#pragma once

#include "platform/Cancellation.h"
#include "platform/ThreadHandOff.h"

#include <QException>
#include <QFuture>
#include <QPromise>
#include <QtConcurrent>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

class QThreadPool;

// The pool for the program's own background work: list loads, counts, file reads and copies.
//
// Qt's global pool is left to Qt itself. The raster paint engine splits large fills across
// that pool and waits on the main thread for every piece, so a global pool busy with a long
// load (the rows of a large journal are built on every core) would hold up painting for as
// long as the load runs. One core is also left to the main thread.
namespace BackgroundWork {

QThreadPool* pool();

// Calls `work(i)` for every i in [0, count), on the calling thread and on whichever threads of
// the pool are free, and returns when every call has returned. It never waits for a thread to
// become free: what no free thread takes, the caller does itself. So it may be called from work
// already running on the pool (a load that shares out its rows) without ever waiting on itself.
void forEach(qsizetype count, const std::function<void(qsizetype)>& work);

// The token of the work running on this thread through run() (none outside it): the store's
// reads made here stop once it is cancelled (ModelContext).
std::optional<CancellationToken> currentCancellation();

// While it lives, currentCancellation() on this thread is `token`.
class CancellationScope {
public:
    explicit CancellationScope(CancellationToken token);
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

private:
    std::optional<CancellationToken> m_outer;
};

namespace detail {
// On the thread that runs it: calls `call` unless the promise's future was cancelled, and puts
// its result, or what it threw, in the promise; then finishes it, handing the result over to the
// main thread (ThreadHandOff).
template <class Result, class Call> void fulfil(QPromise<Result>& promise, Call&& call) {
    if (!promise.isCanceled()) {
        try {
            if constexpr (std::is_void_v<Result>)
                call();
            else
                promise.addResult(call());
        } catch (const QException& e) {
            promise.setException(e);
        } catch (...) {
            promise.setException(QUnhandledException(std::current_exception()));
        }
    }
    ThreadHandOff::handOverToMainThread();
    promise.finish();
}
} // namespace detail

// Runs `function(args...)` on `threads` (as QtConcurrent::run does) and gives its result through
// the future; an exception it throws is thrown again where the result is read. The function and
// the arguments are copied or moved on the calling thread. Work whose future is cancelled before
// a thread takes it up never runs. The pool's work goes through ThreadHandOff, so a
// ThreadSanitizer build sees the result handed back.
template <class Function, class... Args>
auto startOn(QThreadPool& threads, Function&& function, Args&&... args)
    -> QFuture<std::invoke_result_t<std::decay_t<Function>, std::decay_t<Args>...>> {
    using Result = std::invoke_result_t<std::decay_t<Function>, std::decay_t<Args>...>;
    // Shared, so that work holding what cannot be copied still goes through a std::function.
    struct Call {
        QPromise<Result> promise;
        std::tuple<std::decay_t<Function>, std::decay_t<Args>...> call;
    };
    auto state = std::make_shared<Call>(
        Call{QPromise<Result>(), std::tuple<std::decay_t<Function>, std::decay_t<Args>...>(
                                     std::forward<Function>(function), std::forward<Args>(args)...)});
    QFuture<Result> future = state->promise.future();
    state->promise.start();
    ThreadHandOff::start(threads, [state] {
        detail::fulfil(state->promise, [&state]() -> Result {
            const auto invoke = [](auto&& f, auto&&... a) -> decltype(auto) {
                return std::invoke(std::forward<decltype(f)>(f), std::forward<decltype(a)>(a)...);
            };
            return std::apply(invoke, std::move(state->call));
        });
    });
    return future;
}

// startOn() the program's pool.
template <class Function, class... Args> auto start(Function&& function, Args&&... args) {
    return startOn(*pool(), std::forward<Function>(function), std::forward<Args>(args)...);
}

// Runs `work` on the pool for a request that a newer one may overtake (LatestOnly): when the
// token is cancelled before a thread takes the work up, it never runs and the future gives a
// default value; once running, its store reads stop where they are when the token is cancelled
// (they throw, and the result is one nobody applies). A view thus keeps at most one load running
// however many changes come in a row, and a queue of overtaken loads never holds the pool (or the
// program's end, which waits for the pool) up.
template <class Work> auto run(CancellationToken token, Work work) -> QFuture<std::invoke_result_t<Work>> {
    using Result = std::invoke_result_t<Work>;
    return start([token = std::move(token), work = std::move(work)]() mutable -> Result {
        if (token.isCancelled()) {
            if constexpr (std::is_void_v<Result>)
                return;
            else
                return Result{};
        }
        const CancellationScope scope(token);
        return work();
    });
}

} // namespace BackgroundWork
