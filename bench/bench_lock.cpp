// Checking a typed passcode: what one check costs, and how long the main thread stalls while it
// runs. The keyring is kept in memory, so what is measured is the lock's own work: the Argon2id
// check on its worker and the hand-back to the main thread.
//
// Counters: verify_ms (one check, start to answer on the main thread); main_thread_max_stall_ms
// (the longest stretch without an event-loop turn during a check); stall_ratio (that stall over
// the stall of the same check run on the main thread, the cost the worker saves).
#include "lock/AppLockManager.h"
#include "platform/MemoryKeyringItem.h"
#include "platform/PamAuthenticator.h"
#include "platform/PasscodeHasher.h"
#include "platform/PasscodeStore.h"
#include "support/BenchEnvironment.h"
#include "support/BenchMeters.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

namespace {

void BM_VerifyPasscode(benchmark::State& state) {
    BenchDataFolder folder;
    AppLockManager lock(std::make_unique<PasscodeStore>(std::make_unique<MemoryKeyringItem>()),
                        std::make_unique<PamAuthenticator>());
    lock.waitForStoredState(1000);
    QEventLoop storing;
    lock.setPasscode(QStringLiteral("2580"), [&](std::optional<QString>) { storing.quit(); });
    storing.exec();
    lock.lock();

    double stall = 0;
    double total = 0;
    int checks = 0;
    for (auto _ : state) {
        StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        // The main thread sleeps in its event loop until the answer, as the window does.
        QEventLoop checking;
        lock.verifyPasscode(QStringLiteral("2580"), [&](AppLockManager::VerifyOutcome) { checking.quit(); });
        checking.exec();
        total += timer.nsecsElapsed() / 1e6;
        ++checks;
        stall = std::max(stall, meter.longestMs());
        lock.lock();
    }

    // The same check on the main thread, for the ratio.
    const QByteArray hash =
        PasscodeHasher::hash(PasscodeHasher::canonicalBytes(QStringLiteral("2580"))).value();
    QElapsedTimer blocking;
    blocking.start();
    benchmark::DoNotOptimize(
        PasscodeHasher::verify(hash, PasscodeHasher::canonicalBytes(QStringLiteral("2580"))));
    const double blockingMs = blocking.nsecsElapsed() / 1e6;

    state.counters["verify_ms"] = total / std::max(checks, 1);
    state.counters["main_thread_max_stall_ms"] = stall;
    state.counters["blocking_verify_ms"] = blockingMs;
    state.counters["stall_ratio"] = stall / blockingMs;
}
BENCHMARK(BM_VerifyPasscode)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
