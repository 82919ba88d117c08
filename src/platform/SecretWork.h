#pragma once

#include "platform/BackgroundWork.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <type_traits>
#include <utility>

// Runs slow work on secrets (password hashing, account checks) off the main thread and hands
// the result back there.
//
// The work has its own small pool: an account check can sit in the authentication stack's
// failure delay for seconds, and must not hold back the threads that load lists and counts.
// The work receives only values it owns; `reply` runs on the main thread, once, unless
// `context` is destroyed first (then the result is dropped).
namespace SecretWork {

QThreadPool* pool();

template <class Work, class Reply> void run(QObject* context, Work work, Reply reply) {
    using Result = std::invoke_result_t<Work&>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, reply = std::move(reply)]() mutable {
                         watcher->deleteLater();
                         reply(watcher->result());
                     });
    watcher->setFuture(BackgroundWork::startOn(*pool(), std::move(work)));
}

} // namespace SecretWork
