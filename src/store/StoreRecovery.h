#pragma once

#include "store/ModelContainer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Opening the store at start-up.
//
// A store file that cannot be read (corrupt, or not a store of ours) is moved aside with its
// companions ("default.sqlite" becomes "default.sqlite.unreadable-<UTC timestamp>", and the same
// for "-wal" and "-shm"), never deleted, and a fresh store is made once. Every other failure
// leaves every file where it is and is passed on: a store busy in another process or written by
// a newer version, and a disk that is full, read-only or failing, which says nothing about the
// file itself.
namespace StoreRecovery {

using Opener = std::function<std::shared_ptr<ModelContainer>(const QString& path)>;

struct Outcome {
    std::shared_ptr<ModelContainer> container;
    QString movedAsideTo; // where the unreadable store went, empty when nothing was moved
};

// Throws StoreError: the first attempt's error unless it is an unreadable file, else the second
// attempt's error (`movedAsideTo` then tells where the unreadable store went).
Outcome open(const QString& storePath, const QDateTime& now, const Opener& opener = ModelContainer::open,
             QString* movedAsideTo = nullptr);

// The stores moved aside in the store's folder ("<store>.unreadable-<time>", companions left out),
// oldest first.
QStringList movedAsideStores(const QString& storePath);

// Moves the store file and its companions aside; returns the new name of the store file (empty
// when there was no store file to move).
QString moveAside(const QString& storePath, const QDateTime& now);

} // namespace StoreRecovery
