/*
 * Runs a proxy generator as a coroutine and turns its callbacks into state changes with signals.
 * startPregeneration() resets the state and gives run() a new generation number and token; run()
 * awaits the generator, whose reports hop to the main thread and end in report(). Starting and
 * cancelling both raise m_generation, which is how work left from an earlier run is recognised as
 * stale.
 */
#include "sync/ProxyPregeneration.h"

#include "platform/ThreadHandOff.h"
#include "store/LocalMediaManager.h"

#include <QCoreApplication>
#include <QPointer>

const QString ProxyPregeneration::initializingText = QStringLiteral("Initializing proxy generation...");
const QString ProxyPregeneration::completeText = QStringLiteral("✅ Pre-generation complete!");
const QString ProxyPregeneration::canceledText = QStringLiteral("Canceled");

ProxyPregeneration::ProxyPregeneration(Generator generator, QObject* parent)
    : QObject(parent), m_generator(std::move(generator)) {
    if (!m_generator) {
        m_generator = [](std::function<void(int, int)> progress, CancellationToken cancellation) {
            return LocalMediaManager::shared().generateMissingProxies(std::move(progress), cancellation);
        };
    }
}

// Closing the popover does not stop a run: it goes on to its end, its reports dropped.
ProxyPregeneration::~ProxyPregeneration() = default;

int ProxyPregeneration::percentage() const {
    if (m_pregenTotal <= 0)
        return 0;
    // Widened before multiplying, since progress * 100 would overflow an int above about 21
    // million files. 1 of 3 gives 100 / 3 = 33.
    return int(qint64(m_pregenProgress) * 100 / m_pregenTotal);
}

QString ProxyPregeneration::generatingText(int done, int total) {
    return QStringLiteral("Generating proxy %1 of %2...").arg(done).arg(total);
}

void ProxyPregeneration::startPregeneration() {
    setIsPregenerating(true);
    setPregenProgress(0);
    setPregenStatusText(initializingText);
    // A token cancelled earlier would make run() return before its completion step, so each start
    // takes a fresh one.
    m_cancellation = CancellationToken();
    m_hasTask = true;
    run(++m_generation, m_cancellation);
}

void ProxyPregeneration::cancelPregeneration() {
    if (m_hasTask)
        m_cancellation.cancel();
    ++m_generation; // what the cancelled run still reports or finishes is dropped
    m_hasTask = false;
    setIsPregenerating(false);
    setPregenStatusText(canceledText);
}

QCoro::Task<> ProxyPregeneration::run(quint64 generation, CancellationToken cancellation) {
    // The object may be destroyed while the coroutine is suspended, so after the co_await members
    // are reached only through this pointer, once checked.
    QPointer<ProxyPregeneration> self(this);
    // Named locals: g++ 12 mishandles temporaries inside a co_await expression.
    std::function<void(int, int)> progress = [self, generation](int done, int total) {
        // Every report is its own main-thread turn, applied in the order they arrive.
        ThreadHandOff::toMainThread([self, generation, done, total] {
            if (self)
                self->report(generation, done, total);
        });
    };
    // Copied into the coroutine frame so the callable outlives this object while its task is still
    // running.
    const Generator generator = m_generator;
    QCoro::Task<void> generating = generator(progress, cancellation);
    co_await generating;
    if (!self || self->m_generation != generation || cancellation.isCancelled())
        co_return;
    self->setPregenStatusText(completeText);
    self->setIsPregenerating(false);
    self->m_hasTask = false;
}

void ProxyPregeneration::report(quint64 generation, int done, int total) {
    // Normal completion leaves m_generation unchanged, so m_hasTask is what stops a report still
    // queued then from replacing the completion text.
    if (generation != m_generation || !m_hasTask)
        return;
    // Slots on this signal still see the old total: going from 10 files to 4, the first report
    // reads 10 percent here and 25 after the next line.
    setPregenProgress(done);
    setPregenTotal(total);
    setPregenStatusText(generatingText(done, total));
}

void ProxyPregeneration::setIsPregenerating(bool value) {
    if (m_isPregenerating == value)
        return;
    m_isPregenerating = value;
    emit isPregeneratingChanged(value);
}

void ProxyPregeneration::setPregenProgress(int value) {
    if (m_pregenProgress == value)
        return;
    m_pregenProgress = value;
    emit pregenProgressChanged(value);
}

void ProxyPregeneration::setPregenTotal(int value) {
    if (m_pregenTotal == value)
        return;
    m_pregenTotal = value;
    emit pregenTotalChanged(value);
}

void ProxyPregeneration::setPregenStatusText(const QString& value) {
    if (m_pregenStatusText == value)
        return;
    m_pregenStatusText = value;
    emit pregenStatusTextChanged(value);
}
