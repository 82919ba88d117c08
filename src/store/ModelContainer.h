#pragma once

#include "store/PersistentIdentifier.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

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

    // A fresh mark of the user's writing (UnsentWriting), above every mark given or stored so far.
    qint64 nextWritingMark() { return m_writingMark.fetch_add(1) + 1; }
    qint64 latestWritingMark() const { return m_writingMark.load(); }

    // The store's writes, held by one context of this thread from the first write of a transaction
    // that spans several turns of the event loop (a sync merge on a context of its own) to its end:
    // SQLite lets one connection write at a time, so no other context writes meanwhile. Their
    // saves wait (ModelContext::save) and are written, in the order they waited, once the hold is
    // released. Main thread only.
    class WriteHold {
    public:
        WriteHold() = default;
        WriteHold(WriteHold&& other) noexcept;
        WriteHold& operator=(WriteHold&& other) noexcept;
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;
        ~WriteHold();
        // Lets the others write: what waited for the hold is written now.
        void release();
        // Lets go without a word to the container, which is gone.
        void forget() { m_container = nullptr; }
        bool isHeld() const { return m_container != nullptr; }

    private:
        friend class ModelContainer;
        WriteHold(ModelContainer* container, const ModelContext* holder)
            : m_container(container), m_holder(holder) {}
        ModelContainer* m_container = nullptr;
        const ModelContext* m_holder = nullptr;
    };
    // The hold for `holder`; none can be taken while another one is held.
    WriteHold holdWrites(const ModelContext& holder);
    // Whether a context other than `context` holds the writes now.
    bool areWritesHeldFrom(const ModelContext& context) const {
        return m_writeHolder && m_writeHolder != &context;
    }
    // Runs `work` once no hold is in place: at once when none is, else when it is released.
    void afterWriteHold(std::function<void()> work);

private:
    void releaseWrites(const ModelContext* holder);

    explicit ModelContainer(const QString& path);
    void prepareStore();

    QString m_path;
    int m_lockFd = -1;
    std::atomic<qint64> m_nextRowid[entityKindCount];
    std::atomic<qint64> m_writingMark{0};
    const ModelContext* m_writeHolder = nullptr;
    std::vector<std::function<void()>> m_afterWriteHold;
    std::unique_ptr<ModelContext> m_mainContext;
};
