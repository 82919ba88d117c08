#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// A timer the program waits on: a pause after typing or selecting, a debounce, a delay before a
// load, the steps of an animation. It runs as a QTimer on the thread that owns it. While a
// ManualTimers exists, a DelayTimer started on the main thread falls due only when the holder of
// the ManualTimers moves their time on, so whether a pause has ended is decided by that, never
// by how fast the machine ran in between.
class DelayTimer : public QObject {
    Q_OBJECT
public:
    explicit DelayTimer(QObject* parent = nullptr);
    ~DelayTimer() override;

    void setInterval(int milliseconds);
    void setInterval(std::chrono::milliseconds interval) { setInterval(int(interval.count())); }
    int interval() const { return m_interval; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    bool isActive() const;

    // (Re)starts the wait from now.
    void start();
    void start(int milliseconds);
    void stop();

    // Calls `slot` once, `milliseconds` from now, unless `context` is gone by then.
    static void singleShot(int milliseconds, QObject* context, std::function<void()> slot);

signals:
    void timeout();

private:
    friend class ManualTimers;
    void fire();

    QTimer m_timer;
    int m_interval = 0;
    bool m_singleShot = false;
    bool m_waitsOnManualTime = false;
};

// Test time for every DelayTimer of the main thread, from its making to its end: timers started
// meanwhile wait until `advance` moves the time past their end; those still waiting at the end
// go on as ordinary timers with what was left of their wait. Timers already running when it is
// made run on as they were. One at a time, on the main thread.
class ManualTimers {
public:
    ManualTimers();
    ~ManualTimers();
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;

    // Moves the time on: each timer due by then fires at its moment, earliest first (those due
    // together in the order they were started), and the events its handlers posted are delivered
    // before the next one fires. A repeating timer fires once for each of its intervals.
    void advance(int milliseconds);
    // Moves the time to where the earliest waiting timer falls due and fires it (and any other due
    // then). False when none waits.
    bool advanceToNext();
    // How long the earliest waiting timer has still to wait; -1 when none waits.
    int nextDueIn() const;
    qint64 elapsed() const;
};
