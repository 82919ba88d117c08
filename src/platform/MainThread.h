#pragma once

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

// Runs a function on the main thread from any thread and waits for its result. Used by the
// server threads, whose model and media work must happen where the main context lives.
//
// The main thread itself never waits on other threads through this. Once shutdown() has been
// called (the application is quitting), pending and new calls fail: they return no value and the
// function does not run, so a worker never waits on a main thread that has stopped.
namespace MainThread {

bool isMainThread();
void shutdown();
bool isShuttingDown();
// Undoes shutdown(): calls are made again. The application never comes back from quitting; a
// test program that played a quit does, before its next test.
void resume();
// How many calls from other threads wait for the main thread to run them now.
int waitingCalls();

namespace detail {
struct Hop {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
};
// Posts `work` to the main thread; returns false when the call cannot be made (shutting down).
bool post(const std::shared_ptr<Hop>& hop, std::function<void()> work);
} // namespace detail

// The function's result, or none when the application is shutting down. A void function
// gives true when it ran.
template <class F> auto call(F&& function) {
    using R = std::invoke_result_t<F>;
    using Result = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
    if (isMainThread()) {
        if constexpr (std::is_void_v<R>) {
            function();
            return Result(true);
        } else {
            return Result(function());
        }
    }
    auto hop = std::make_shared<detail::Hop>();
    auto result = std::make_shared<Result>();
    const bool posted = detail::post(hop, [result, fn = std::forward<F>(function)]() mutable {
        if constexpr (std::is_void_v<R>) {
            fn();
            *result = true;
        } else {
            *result = fn();
        }
    });
    if (!posted)
        return Result{};
    std::unique_lock lock(hop->mutex);
    hop->done.wait(lock, [&] { return hop->finished || hop->abandoned; });
    return hop->finished ? std::move(*result) : Result{};
}

} // namespace MainThread
