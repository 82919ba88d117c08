#pragma once

#include "store/ModelContainer.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

// Opening the store at start-up.
//
// A store that cannot be read is moved aside with its companions ("default.sqlite" becomes
// "default.sqlite.unreadable-<UTC timestamp>", and the same for "-wal" and "-shm"), never
// deleted, and a fresh store is made once. A store that is busy in another process or was
// written by a newer version is left untouched: the error is passed on.
namespace StoreRecovery {

using Opener = std::function<std::shared_ptr<ModelContainer>(const QString& path)>;

struct Outcome {
    std::shared_ptr<ModelContainer> container;
    QString movedAsideTo; // where the unreadable store went, empty when nothing was moved
};

// Throws StoreError: Busy or NewerVersion from the first attempt, or the second attempt's error.
Outcome open(const QString& storePath, const QDateTime& now, const Opener& opener = ModelContainer::open);

// Moves the store file and its companions aside; returns the new name of the store file (empty
// when there was no store file to move).
QString moveAside(const QString& storePath, const QDateTime& now);

} // namespace StoreRecovery
