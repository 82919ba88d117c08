#pragma once

class QThreadPool;

// The pool for the program's own background work: list loads, counts, file reads and copies.
//
// Qt's global pool is left to Qt itself. The raster paint engine splits large fills across
// that pool and waits on the main thread for every piece, so a global pool busy with a long
// load (the rows of a large journal are built on every core) would hold up painting for as
// long as the load runs. One core is also left to the main thread.
namespace BackgroundWork {

QThreadPool* pool();

} // namespace BackgroundWork
