#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

// The jobs that change many records of the main context over several turns of the event loop
// (a sync merge, Empty Trash, the body repairs, the launch purge) run one at a time, in the order
// they asked: a job takes its turn before it reads the records it will change, and holds it until
// its work is stored or taken back; a job that asks while another holds the turn waits for it.
// The user's own saves (an edit, a tag, a mood) never take a turn and never wait for one.
//
// Without this, two jobs interleave between their stretches: one looks a record up, the other
// deletes it, and the first applies its change to a record that is gone. Main thread only; one
// per main context (ModelContext::bulkJobs).
class BulkJobQueue : public QObject {
    Q_OBJECT
public:
    explicit BulkJobQueue(QObject* parent = nullptr);
    ~BulkJobQueue() override;

    // A job's hold on the queue, from the moment it was handed the turn until it goes (or
    // release()). Move-only.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        void release();
        bool isHeld() const { return m_queue && m_id != 0; }

    private:
        friend class BulkJobQueue;
        Turn(BulkJobQueue* queue, quint64 id) : m_queue(queue), m_id(id) {}
        QPointer<BulkJobQueue> m_queue;
        quint64 m_id = 0;
    };

    // The turn for the job named `job` (what a waiting sheet shows, "the sync from the phone"):
    // at once when no job holds it or waits for it, otherwise once every job that asked before
    // has ended. The user's pending writing is saved as the job gets it. A task dropped while it
    // waits gives up its place.
    QCoro::Task<Turn> take(QString job);
    // As take(), but the job may give its place up while it waits (the user cancelled it):
    // leave(place) then ends the wait with a turn that is not held. `place` is set before this
    // returns; it is 0 when the turn was free at once.
    QCoro::Task<Turn> take(QString job, quint64& place);
    void leave(quint64 place);
    // The turn only if it is free now (no job holds it or waits for it).
    Turn tryTake(const QString& job);

    // What writes the user's pending writing (the open editors' unsaved text) into its entries
    // and saves it. Every job calls saveUsersWriting() before it touches entries, in the same
    // turn: it then changes the text as typed, and the editor never finds its entry changed under
    // its unsaved text (which would end in a conflicted copy of it).
    void setUsersWritingSaver(std::function<void()> saver) { m_saveUsersWriting = std::move(saver); }
    void saveUsersWriting();
    // What writes only the text typed into the open editors since their last write (no retry of
    // saves that failed before). A job that gives the event loop turns while it changes entries
    // calls saveUsersTyping() before each stretch: the user may have typed during the turn, into
    // an entry the stretch is about to change.
    void setUsersTypingSaver(std::function<void()> saver) { m_saveUsersTyping = std::move(saver); }
    void saveUsersTyping();

    bool isBusy() const { return m_running != 0; }
    // The job holding the turn (empty when none) and the jobs waiting, first to go first.
    QString runningJob() const { return m_runningJob; }
    QStringList waitingJobs() const;

signals:
    // A job took the turn, gave it up, or began or stopped waiting.
    void changed();

private:
    struct Waiter {
        quint64 id = 0;
        QString job;
        std::coroutine_handle<> handle;
        std::shared_ptr<bool> alive;
        std::shared_ptr<bool> left; // the job gave its place up
    };
    struct WaitForTurn;

    Turn start(quint64 id, const QString& job);
    void release(quint64 id);
    // A waiting task went away: its place goes, or the turn it was just handed passes on.
    void withdraw(quint64 id);
    // The waiting task goes on in a later turn of the event loop, never inside the caller.
    void resumeLater(const Waiter& waiter);

    quint64 m_nextId = 1;
    quint64 m_running = 0;
    QString m_runningJob;
    std::deque<Waiter> m_waiting;
    std::function<void()> m_saveUsersWriting;
    std::function<void()> m_saveUsersTyping;
};
