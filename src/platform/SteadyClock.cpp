/*
 * Serves the time since boot and the boot's id from the kernel, or from functions set in their
 * place. Both readers copy the current function under g_mutex and call it after unlocking, so a
 * source may take locks of its own. ManualSteadyClock installs such functions over a shared,
 * mutex-guarded state.
 */
#include "platform/SteadyClock.h"

#include <QFile>
#include <QMutex>

#include <ctime>

namespace {

QMutex g_mutex;
std::function<qint64()> g_now;
std::function<QByteArray()> g_bootId;

qint64 machineNowMs() {
    timespec now{};
    // CLOCK_BOOTTIME, unlike CLOCK_MONOTONIC, keeps counting while the machine sleeps: a wait
    // is not stretched by a suspend.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345 ms; the rest is dropped.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

QByteArray machineBootId() {
    // Read once per process, since the id cannot change while it runs; a failed read is kept as
    // empty too.
    static const QByteArray id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }();
    return id;
}

} // namespace

namespace SteadyClock {

qint64 nowMs() {
    std::function<qint64()> source;
    {
        QMutexLocker lock(&g_mutex);
        source = g_now;
    }
    return source ? source() : machineNowMs();
}

QByteArray bootId() {
    std::function<QByteArray()> source;
    {
        QMutexLocker lock(&g_mutex);
        source = g_bootId;
    }
    return source ? source() : machineBootId();
}

void setSource(std::function<qint64()> now, std::function<QByteArray()> bootId) {
    QMutexLocker lock(&g_mutex);
    g_now = std::move(now);
    g_bootId = std::move(bootId);
}

} // namespace SteadyClock

struct ManualSteadyClock::State {
    QMutex mutex;
    qint64 nowMs = 1000;
    int boot = 1;
};

ManualSteadyClock::ManualSteadyClock() : m_state(std::make_shared<State>()) {
    // The sources hold the state weakly: a copy taken by a reader just before the clock is
    // destroyed finds it gone and answers with the machine's reading.
    std::weak_ptr<State> weak = m_state;
    SteadyClock::setSource(
        [weak] {
            auto state = weak.lock();
            if (!state)
                return machineNowMs();
            QMutexLocker lock(&state->mutex);
            return state->nowMs;
        },
        [weak] {
            auto state = weak.lock();
            if (!state)
                return machineBootId();
            QMutexLocker lock(&state->mutex);
            return QByteArray("manual-boot-") + QByteArray::number(state->boot);
        });
}

ManualSteadyClock::~ManualSteadyClock() {
    SteadyClock::setSource({}, {});
}

void ManualSteadyClock::advanceSeconds(qint64 seconds) {
    QMutexLocker lock(&m_state->mutex);
    m_state->nowMs += seconds * 1000;
}

// Boot 1 becomes boot 2 and the time falls back to 1000 ms, its starting value.
void ManualSteadyClock::reboot() {
    QMutexLocker lock(&m_state->mutex);
    ++m_state->boot;
    m_state->nowMs = 1000;
}
