#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThreadPool>

#if defined(__SANITIZE_THREAD__)
#define QN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QN_THREAD_SANITIZER 1
#endif
#endif

#ifdef QN_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace ThreadHandOff {

namespace {

// Stand-ins for the locks Qt takes on the way: that of a pool's queue (one for every pool, which
// orders a little more than Qt does, never less), and that of the main thread's event queue.
char poolQueues;
char mainQueue;

// What a thread did before release() happens, for the sanitizer, before what another thread
// does after an acquire() of the same lock that comes later.
void release([[maybe_unused]] char& lock) {
#ifdef QN_THREAD_SANITIZER
    __tsan_release(&lock);
#endif
}

void acquire([[maybe_unused]] char& lock) {
#ifdef QN_THREAD_SANITIZER
    __tsan_acquire(&lock);
#endif
}

// Made whole on the handing thread before the pool sees it; its first step on the pool's thread
// takes over what was handed, before it reads anything of it, and its last hands what the work
// did to whoever waits for the pool.
class HandedWork final : public QRunnable {
public:
    explicit HandedWork(std::function<void()> work) : m_work(std::move(work)) {}
    void run() override {
        acquire(poolQueues);
        m_work();
        release(poolQueues);
    }

private:
    std::function<void()> m_work;
};

const QEvent::Type callEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent final : public QEvent {
public:
    explicit CallEvent(std::function<void()> work) : QEvent(callEvent), work(std::move(work)) {}
    std::function<void()> work;
};

// Watches the application's events on the main thread (a child of the application, made with
// it): runs the calls posted to the application and, in a ThreadSanitizer build, takes over what
// was handed to the main thread before every event.
class MainThreadCalls final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        acquire(mainQueue);
        if (event->type() != callEvent || watched != QCoreApplication::instance())
            return QObject::eventFilter(watched, event);
        static_cast<CallEvent*>(event)->work();
        return true;
    }
};

void watchMainThread() {
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new MainThreadCalls(app));
}

} // namespace

void start(QThreadPool& pool, std::function<void()> work) {
    auto* handed = new HandedWork(std::move(work));
    release(poolQueues);
    pool.start(handed);
}

bool tryStart(QThreadPool& pool, std::function<void()> work) {
    auto* handed = new HandedWork(std::move(work));
    release(poolQueues);
    if (pool.tryStart(handed))
        return true;
    delete handed;
    return false;
}

bool waitForDone(QThreadPool& pool, int timeoutMs) {
    const bool done = pool.waitForDone(timeoutMs);
    acquire(poolQueues);
    return done;
}

bool toMainThread(std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto* event = new CallEvent(std::move(work));
    release(mainQueue);
    QCoreApplication::postEvent(app, event);
    return true;
}

void handOverToMainThread() {
    release(mainQueue);
}

void takeOverHandedResults() {
    acquire(mainQueue);
}

// Every application of this program (and of its tests) has its main thread watched so.
Q_COREAPP_STARTUP_FUNCTION(watchMainThread)

} // namespace ThreadHandOff
