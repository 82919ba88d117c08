#include "store/BulkJobQueue.h"

#include "store/StoreError.h"

#include <QMetaObject>

#include <algorithm>

BulkJobQueue::BulkJobQueue(QObject* parent) : QObject(parent) {}

BulkJobQueue::~BulkJobQueue() = default;

BulkJobQueue::Turn::Turn(Turn&& other) noexcept : m_queue(std::move(other.m_queue)), m_id(other.m_id) {
    other.m_id = 0;
}

BulkJobQueue::Turn& BulkJobQueue::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        release();
        m_queue = std::move(other.m_queue);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

BulkJobQueue::Turn::~Turn() {
    release();
}

void BulkJobQueue::Turn::release() {
    if (m_queue && m_id != 0)
        m_queue->release(m_id);
    m_queue.clear();
    m_id = 0;
}

// Suspends the asking task until release() hands it the turn.
struct BulkJobQueue::WaitForTurn {
    Waiter& waiter;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter.handle = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<BulkJobQueue::Turn> BulkJobQueue::take(QString job) {
    quint64 place = 0;
    return take(std::move(job), place);
}

QCoro::Task<BulkJobQueue::Turn> BulkJobQueue::take(QString job, quint64& place) {
    const quint64 id = m_nextId++;
    place = 0;
    if (m_running == 0 && m_waiting.empty())
        co_return start(id, job);

    place = id;
    QPointer<BulkJobQueue> self(this);
    auto alive = std::make_shared<bool>(true);
    auto left = std::make_shared<bool>(false);
    m_waiting.push_back({id, job, {}, alive, left});
    emit changed();
    // Dropped while waiting (its owner went): the place is given up, never left to block the
    // jobs behind it.
    struct Withdraw {
        QPointer<BulkJobQueue> queue;
        quint64 id;
        std::shared_ptr<bool> alive;
        bool done = false;
        ~Withdraw() {
            *alive = false;
            if (!done && queue)
                queue->withdraw(id);
        }
    } withdraw{self, id, alive};
    co_await WaitForTurn{m_waiting.back()};
    withdraw.done = true;
    if (*left)
        co_return Turn();
    if (!self)
        throw StoreError(StoreError::Kind::Io, QStringLiteral("The store is closed"));
    Turn turn(this, id);
    saveUsersWriting();
    co_return turn;
}

BulkJobQueue::Turn BulkJobQueue::tryTake(const QString& job) {
    if (m_running != 0 || !m_waiting.empty())
        return {};
    return start(m_nextId++, job);
}

QStringList BulkJobQueue::waitingJobs() const {
    QStringList jobs;
    for (const Waiter& waiter : m_waiting)
        jobs.append(waiter.job);
    return jobs;
}

BulkJobQueue::Turn BulkJobQueue::start(quint64 id, const QString& job) {
    m_running = id;
    m_runningJob = job;
    emit changed();
    Turn turn(this, id);
    saveUsersWriting();
    return turn;
}

void BulkJobQueue::saveUsersWriting() {
    // A failed save leaves the text with its editor, which shows the failure and keeps it; the job
    // goes on with the entry as stored.
    if (m_saveUsersWriting)
        m_saveUsersWriting();
}

void BulkJobQueue::saveUsersTyping() {
    if (m_saveUsersTyping)
        m_saveUsersTyping();
}

void BulkJobQueue::release(quint64 id) {
    if (m_running != id)
        return;
    m_running = 0;
    m_runningJob.clear();
    if (!m_waiting.empty()) {
        // The turn passes to the first in line now, so no job that asks meanwhile cuts in; the
        // task itself goes on in a later turn of the event loop, never inside the releasing job.
        Waiter next = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_running = next.id;
        m_runningJob = next.job;
        resumeLater(next);
    }
    emit changed();
}

void BulkJobQueue::resumeLater(const Waiter& waiter) {
    QMetaObject::invokeMethod(
        this,
        [handle = waiter.handle, alive = waiter.alive] {
            if (*alive && handle)
                handle.resume();
        },
        Qt::QueuedConnection);
}

void BulkJobQueue::leave(quint64 place) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [place](const Waiter& waiter) { return waiter.id == place; });
    if (place == 0 || it == m_waiting.end())
        return;
    Waiter gone = std::move(*it);
    m_waiting.erase(it);
    *gone.left = true;
    // Its task ends in a later turn of the event loop, as a task handed the turn goes on.
    resumeLater(gone);
    emit changed();
}

void BulkJobQueue::withdraw(quint64 id) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [id](const Waiter& waiter) { return waiter.id == id; });
    if (it != m_waiting.end()) {
        m_waiting.erase(it);
        emit changed();
        return;
    }
    release(id);
}
