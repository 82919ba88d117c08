/*
 * Runs each timer either on a real QTimer or on a time moved by hand. start() decides which: while
 * g_manual is set, a timer of the application's thread goes on the waiting list, otherwise m_timer
 * runs. advance() works through the due entries of that list and emits timeout itself, while
 * m_timer reaches the signal through fire(). The list holds plain pointers, so a timer has to
 * leave it in stop() or in its destructor.
 */
#include "platform/DelayTimer.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// The time of a ManualTimers and the timers that wait on it.
struct ManualTime {
    struct Waiting {
        DelayTimer* timer;
        qint64 due;
        quint64 order;
    };
    qint64 now = 0;
    quint64 nextOrder = 0;
    std::vector<Waiting> waiting;

    void add(DelayTimer* timer, qint64 due) {
        remove(timer);
        waiting.push_back({timer, due, nextOrder++});
    }
    void remove(const DelayTimer* timer) {
        std::erase_if(waiting, [timer](const Waiting& item) { return item.timer == timer; });
    }
    // The earliest waiting timer due by `limit`, or none.
    std::vector<Waiting>::iterator earliest(qint64 limit) {
        auto found = std::min_element(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        return found != waiting.end() && found->due <= limit ? found : waiting.end();
    }
};

ManualTime* g_manual = nullptr;

} // namespace

DelayTimer::DelayTimer(QObject* parent) : QObject(parent), m_timer(this) {
    connect(&m_timer, &QTimer::timeout, this, &DelayTimer::fire);
}

DelayTimer::~DelayTimer() {
    if (m_waitsOnManualTime && g_manual)
        g_manual->remove(this);
}

void DelayTimer::setInterval(int milliseconds) {
    m_interval = std::max(0, milliseconds);
    // A waiting timer begins its wait again from now, as a running QTimer does when its interval
    // changes.
    if (m_waitsOnManualTime)
        start();
    else
        m_timer.setInterval(m_interval);
}

bool DelayTimer::isActive() const {
    return m_waitsOnManualTime || m_timer.isActive();
}

void DelayTimer::start() {
    stop();
    if (g_manual && thread() == QCoreApplication::instance()->thread()) {
        m_waitsOnManualTime = true;
        g_manual->add(this, g_manual->now + m_interval);
        return;
    }
    m_timer.setSingleShot(m_singleShot);
    m_timer.start(m_interval);
}

void DelayTimer::start(int milliseconds) {
    m_interval = std::max(0, milliseconds);
    start();
}

void DelayTimer::stop() {
    m_timer.stop();
    if (m_waitsOnManualTime && g_manual)
        g_manual->remove(this);
    m_waitsOnManualTime = false;
}

void DelayTimer::fire() {
    // A repeating timer handed over from manual time with what was left of its wait goes on at
    // its own interval.
    if (!m_singleShot && m_timer.interval() != m_interval)
        m_timer.start(m_interval);
    emit timeout();
}

void DelayTimer::singleShot(int milliseconds, QObject* context, std::function<void()> slot) {
    // Owned by the context, so it never fires once the context is gone.
    auto* timer = new DelayTimer(context);
    timer->setSingleShot(true);
    connect(timer, &DelayTimer::timeout, timer, [timer, slot = std::move(slot)] {
        // Asked for before the slot runs, since the slot may delete the context and this timer
        // with it.
        timer->deleteLater();
        slot();
    });
    timer->start(milliseconds);
}

ManualTimers::ManualTimers() {
    Q_ASSERT(!g_manual);
    g_manual = new ManualTime;
}

ManualTimers::~ManualTimers() {
    // Cleared first, so start() uses real timers from here on. An entry due at 300 when the time
    // stands at 250 gets a QTimer of 50 ms.
    ManualTime* state = std::exchange(g_manual, nullptr);
    for (const ManualTime::Waiting& item : state->waiting) {
        item.timer->m_waitsOnManualTime = false;
        item.timer->m_timer.setSingleShot(item.timer->m_singleShot);
        item.timer->m_timer.start(int(std::max<qint64>(0, item.due - state->now)));
    }
    delete state;
}

void ManualTimers::advance(int milliseconds) {
    const qint64 target = g_manual->now + std::max(0, milliseconds);
    // Looked up afresh each round, because handlers may start, stop or delete timers and so change
    // the vector. With a repeating interval of 100, advance(250) from 0 fires at 100 and 200 and
    // leaves the entry due at 300.
    for (auto due = g_manual->earliest(target); due != g_manual->waiting.end();
         due = g_manual->earliest(target)) {
        DelayTimer* timer = due->timer;
        g_manual->now = due->due;
        // The entry is settled before the signal goes out; after it, neither the timer nor the old
        // iterator may be touched.
        if (timer->m_singleShot) {
            g_manual->waiting.erase(due);
            timer->m_waitsOnManualTime = false;
        } else {
            // At least 1 ms on: with an interval of 0 the entry would stay due at this moment and
            // the loop would not end.
            due->due = g_manual->now + std::max(1, timer->m_interval);
            due->order = g_manual->nextOrder++;
        }
        emit timer->timeout();
        QCoreApplication::sendPostedEvents();
    }
    g_manual->now = target;
}

bool ManualTimers::advanceToNext() {
    const int wait = nextDueIn();
    if (wait < 0)
        return false;
    advance(wait);
    return true;
}

int ManualTimers::nextDueIn() const {
    const auto due = g_manual->earliest(std::numeric_limits<qint64>::max());
    return due == g_manual->waiting.end() ? -1 : int(due->due - g_manual->now);
}

qint64 ManualTimers::elapsed() const {
    return g_manual->now;
}
