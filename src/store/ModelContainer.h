#pragma once

#include "store/PersistentIdentifier.h"

#include <QString>

#include <atomic>
#include <memory>

class ModelContext;

// The store on disk: one SQLite file in WAL mode, in the live layout (2.0.0). Opening creates
// a missing store, migrates a 1.0.0 store in place, and refuses a store that is busy in another
// process or was written by a newer version.
//
// One container per process and store. Its main context lives on the thread that opened it;
// other threads make their own ModelContext over the same container.
class ModelContainer : public std::enable_shared_from_this<ModelContainer> {
public:
    // Throws StoreError (Busy, NewerVersion, Unreadable, CannotCreate).
    static std::shared_ptr<ModelContainer> open(const QString& storePath);
    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    QString storePath() const { return m_path; }
    // The store could be opened for reading only: nothing can be saved in it.
    bool isReadOnly() const;
    ModelContext& mainContext() const { return *m_mainContext; }

    // A fresh row for a new record; never one used before in this store.
    qint64 allocateRowid(EntityKind kind);

private:
    explicit ModelContainer(const QString& path);
    void prepareStore();

    QString m_path;
    int m_lockFd = -1;
    std::atomic<qint64> m_nextRowid[entityKindCount];
    std::unique_ptr<ModelContext> m_mainContext;
};
