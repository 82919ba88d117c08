#pragma once

#include <QFuture>

#include <functional>

class QThreadPool;

// Hands work from one thread to another through Qt in a way ThreadSanitizer can follow.
//
// ThreadSanitizer sees the locks of this program and of the C and C++ libraries, but not Qt's own:
// a QMutex waits on a futex of its own, and Debian's Qt is not built for the sanitizer. Work
// queued on a QThreadPool, and a call or a result posted to the main thread's event queue, would
// look to it as memory touched by two threads in no order, although Qt's locks order them. Work
// the program queues on its pools, and its calls from other threads to the main thread, go
// through these functions, which tell the
// sanitizer of that order (in a ThreadSanitizer build; otherwise they are the plain Qt calls).
namespace ThreadHandOff {

// Queues `work` on `pool` (QThreadPool::start).
void start(QThreadPool& pool, std::function<void()> work);
// Runs `work` on a thread of `pool` only if one is free now (QThreadPool::tryStart).
bool tryStart(QThreadPool& pool, std::function<void()> work);
// Waits until `pool` has no work queued or running, or the time-out passes (a negative one: no
// time-out), as QThreadPool::waitForDone; true when it has none. What that work did comes before
// what the caller does next.
bool waitForDone(QThreadPool& pool, int timeoutMs = -1);
// Runs `work` on the main thread, from its event loop, after the events already posted to it.
// False when there is no application (no event loop to run it).
bool toMainThread(std::function<void()> work);

// For a result Qt itself posts to the main thread (a QPromise's, through the future's watchers):
// called on the thread that made the result, once it is made and before the promise is finished.
// The main thread takes over everything handed over so before it handles each event.
void handOverToMainThread();
// For a thread that blocks until such a result is there instead of taking events: takes over
// everything handed over so far.
void takeOverHandedResults();

// Blocks until `future` has finished; its result (or what its work threw) is then taken over.
template <class T> void waitForFinished(QFuture<T> future) {
    future.waitForFinished();
    takeOverHandedResults();
}

} // namespace ThreadHandOff
