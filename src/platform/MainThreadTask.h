#pragma once

#include "platform/MainThread.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

// Runs a main-thread coroutine (a QCoro task that must start and resume on the main thread, such
// as the media store's proxy maker) for a worker thread, and waits for its result.
//
// Gives none when the application shuts down before the task finishes, so a worker never waits
// on a main thread that has stopped. Called on the main thread itself, it runs the task to its
// end in a nested event loop (tests drive worker-side code from the main thread).
namespace MainThread {

template <class Start> auto awaitTask(Start start) {
    using T = typename std::invoke_result_t<Start&>::value_type;
    if (isMainThread())
        return std::optional<T>(QCoro::waitFor(start()));

    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> value;
    };
    auto state = std::make_shared<State>();
    const bool started = call([state, start = std::move(start)]() mutable {
        start().then([state](T value) {
            {
                std::lock_guard lock(state->mutex);
                state->value = std::move(value);
            }
            state->done.notify_all();
        });
    });
    if (!started)
        return std::optional<T>();
    std::unique_lock lock(state->mutex);
    // The task resumes on the main thread; once that thread is shutting down it may never end.
    while (!state->done.wait_for(lock, std::chrono::milliseconds(100),
                                 [&] { return state->value.has_value(); })) {
        if (isShuttingDown())
            return std::optional<T>();
    }
    return std::move(state->value);
}

} // namespace MainThread
