#pragma once

#include <QFuture>
#include <QString>

// Disk work on a store's write-ahead log that a worker thread can do beside the connections in
// use. A large transaction written in steps (ModelContext::beginSteppedSave) leaves megabytes in
// the log that are not on the disk yet: committing it would wait for all of them to be synced and
// then copy the log into the store file, on the committing thread. Syncing the log before the
// commit and checkpointing it after, here, leave the commit only its last frame to write.
//
// syncToDisk, startLog and checkpoint only speed things up: a failure is no loss (the commit syncs whatever
// is left, and SQLite checkpoints on a later commit), so their futures carry no error.
namespace WriteAheadLog {

// Puts what has been written to the store's log so far onto the disk.
QFuture<void> syncToDisk(const QString& storePath);

// Puts a commit that left its sync to the caller (ModelContext::LogSync::byCaller) onto the
// disk. Unlike syncToDisk this one counts: the commit is durable once it gives an empty text,
// and otherwise the text is the system's reason why it may not be.
QFuture<QString> syncCommitted(const QString& storePath);

// Makes sure the log has been started over on a worker (a commit that changes nothing, through
// a connection of its own), so that the next commits on the calling thread only append to it: the
// first write into an empty log, or one that a checkpoint has emptied, syncs the log's new header
// on the committing thread. Only speeds things up, like syncToDisk.
QFuture<void> startLog(const QString& storePath);

// Copies the log into the store file as far as no reader still needs it (a passive checkpoint,
// which waits for no lock), through a connection of its own.
QFuture<void> checkpoint(const QString& storePath);

} // namespace WriteAheadLog
