#pragma once

#include <QtGlobal>

#include <functional>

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

} // namespace BackgroundWork
