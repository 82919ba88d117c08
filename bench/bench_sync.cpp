// The sync routes over HTTP, served in-process the way the application serves them: the server's
// threads take the requests and hop to this (main) thread for the store work.
//
//   BM_GetSync/N    GET /sync?since=0 over a store of N entries
//   BM_PostSync/N   POST /sync of N entries (half new, half newer versions of stored ones)
//   BM_DecodePayload/N, BM_ApplyPayload/N   the two halves of a POST /sync, without HTTP
//   BM_PostMedia    POST /media of a 1 GiB file, with the peak memory it takes
//   BM_PostDeletedIDs/N   POST /sync whose deletedJournalIDs list N ids the store does not know
//
// Counters: entries_per_second; main_thread_max_stall_ms (the longest stretch the main thread
// was busy with one request, measured by a 1 ms timer); peak_rss_growth_MiB.
#include "platform/AppPaths.h"
#include "platform/MainThread.h"
#include "store/Attachment.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Tag.h"
#include "sync/LocalSyncServer.h"
#include "sync/SyncManager.h"
#include "sync/SyncPayload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

namespace {

QDateTime at(qint64 seconds) {
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// A data folder with an open store and a server on it, for one measurement.
struct SyncSetup {
    QTemporaryDir folder;
    std::shared_ptr<ModelContainer> container;
    quint16 port = freePort();
    std::unique_ptr<LocalSyncServer> server;
    std::vector<QUuid> entryIDs;

    explicit SyncSetup(int entries) {
        AppPaths::setRootOverride(folder.path());
        container = ModelContainer::open(AppPaths::storeFilePath());
        ModelContext& context = container->mainContext();
        std::vector<std::shared_ptr<Journal>> journals;
        for (int j = 0; j < 5; ++j) {
            journals.push_back(Journal::make(QStringLiteral("Journal %1").arg(j), QStringLiteral("#336699"),
                                             std::nullopt, j));
            context.insert(journals.back());
        }
        std::vector<std::shared_ptr<Tag>> tags;
        for (int t = 0; t < 40; ++t)
            tags.push_back(Tag::findOrCreate(context, QStringLiteral("tag %1").arg(t)));
        for (int i = 0; i < entries; ++i) {
            auto entry =
                JournalEntry::make(QStringLiteral("Entry %1").arg(i),
                                   QStringLiteral("Some words of the day, number %1. ").repeated(8).arg(i),
                                   at(1000000 + i), at(2000000 + i), journals[size_t(i % 5)]);
            entry->setPreviewSnippet(QStringLiteral("Some words of the day"));
            entry->setLatitude(48.0 + i * 1e-4);
            entry->setLongitude(2.0);
            entry->setMoodRaw(QStringLiteral("good"));
            entry->setTags({tags[size_t(i % 40)], tags[size_t((i * 7) % 40)]});
            context.insert(entry);
            if (i % 4 == 0)
                entry->appendAttachment(
                    Attachment::make(QStringLiteral("%1.jpg").arg(i), AttachmentType::photo));
            entryIDs.push_back(entry->id());
        }
        context.save();
        server = std::make_unique<LocalSyncServer>(port);
        server->start(context);
    }
    ~SyncSetup() {
        server->stop();
        LocalSyncServer::stopAllAndWait(std::chrono::seconds(5));
        server.reset();
        container.reset();
        AppPaths::setRootOverride(QString());
    }
};

// Runs `request` on a client thread while this thread serves the main-thread hops; returns the
// longest time the main thread spent on one stretch of work, in milliseconds.
double serveWhile(const std::function<void()>& request) {
    QEventLoop loop;
    std::thread client([&] {
        request();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    tick.start();
    loop.exec(); // sleeps between events, as the application's main thread does
    client.join();
    return double(longest) / 1e6;
}

void BM_GetSync(benchmark::State& state) {
    const int entries = int(state.range(0));
    SyncSetup setup(entries);
    httplib::Client http("127.0.0.1", setup.port);
    http.set_read_timeout(120);
    double stall = 0;
    for (auto _ : state) {
        stall = std::max(stall, serveWhile([&] {
                             // The answer is counted, not kept: the client's own buffering is not
                             // what is measured.
                             size_t received = 0;
                             const auto result = http.Get("/sync?since=0", [&](const char*, size_t length) {
                                 received += length;
                                 return true;
                             });
                             if (!result || result->status != 200 || received == 0)
                                 state.SkipWithError("GET /sync failed");
                         }));
    }
    state.counters["entries_per_second"] =
        benchmark::Counter(double(entries) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["main_thread_max_stall_ms"] = stall;
}

// Half of the records are newer versions of stored entries, half are new entries.
QByteArray pushPayload(const std::vector<QUuid>& stored, int entries) {
    SyncPayload payload;
    payload.serverTimestamp = at(9000000);
    for (int i = 0; i < entries; ++i) {
        SyncEntryDTO entry;
        entry.id = i % 2 == 0 && size_t(i / 2) < stored.size() ? stored[size_t(i / 2)] : QUuid::createUuid();
        entry.title = QStringLiteral("From the phone %1").arg(i);
        entry.bodyText = QStringLiteral("Written on the train, number %1. ").repeated(8).arg(i);
        entry.creationDate = at(1000000 + i);
        entry.modifiedDate = at(3000000 + i);
        entry.isStarred = i % 10 == 0;
        entry.tagNames = {QStringLiteral("tag %1").arg(i % 40), QStringLiteral("phone %1").arg(i % 20)};
        payload.entries.append(entry);
        if (i % 4 == 1)
            payload.attachments.append({QUuid::createUuid(), QStringLiteral("photo"),
                                        QStringLiteral("phone-%1.jpg").arg(i), at(3000000 + i), entry.id});
    }
    return payload.encoded();
}

// Each iteration: a fresh store of `storedEntries` entries, then POST /sync of the body `bodyFor`
// makes for it (not timed). Returns the longest main-thread stall over all iterations.
double timePosts(benchmark::State& state, int storedEntries,
                 const std::function<std::string(const SyncSetup&)>& bodyFor) {
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto setup = std::make_unique<SyncSetup>(storedEntries);
        const std::string body = bodyFor(*setup);
        httplib::Client http("127.0.0.1", setup->port);
        http.set_read_timeout(300);
        state.ResumeTiming();
        stall = std::max(stall, serveWhile([&] {
                             const auto result = http.Post("/sync", body, "application/json");
                             if (!result || result->status != 200)
                                 state.SkipWithError("POST /sync failed");
                         }));
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
    }
    return stall;
}

void BM_PostSync(benchmark::State& state) {
    const int entries = int(state.range(0));
    const double stall = timePosts(state, entries / 2, [&](const SyncSetup& setup) {
        return pushPayload(setup.entryIDs, entries).toStdString();
    });
    state.counters["entries_per_second"] =
        benchmark::Counter(double(entries) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["main_thread_max_stall_ms"] = stall;
}

qint64 statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::strlen(field)));
    }
    return 0;
}

void BM_PostMedia(benchmark::State& state) {
    const size_t size = size_t(1) << 30;
    SyncSetup setup(0);
    double growth = 0;
    for (auto _ : state) {
        // Start the peak afresh, so it shows this upload alone.
        std::ofstream("/proc/self/clear_refs") << "5";
        const qint64 before = statusKiB("VmRSS:");
        serveWhile([&] {
            httplib::Client http("127.0.0.1", setup.port);
            http.set_write_timeout(120);
            http.set_read_timeout(120);
            const auto result = http.Post(
                "/media/big.mov", size,
                [](size_t offset, size_t length, httplib::DataSink& sink) {
                    static const std::string block(64 * 1024, 'v');
                    sink.write(block.data(), std::min(length, block.size()));
                    Q_UNUSED(offset);
                    return true;
                },
                "application/octet-stream");
            if (!result || result->status != 200)
                state.SkipWithError("POST /media failed");
        });
        growth = std::max(growth, double(statusKiB("VmHWM:") - before) / 1024.0);
        QFile::remove(QDir(AppPaths::mediaDirectory()).filePath(QStringLiteral("big.mov")));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["peak_rss_growth_MiB"] = growth;
    state.counters["peak_rss_MiB"] = double(statusKiB("VmHWM:")) / 1024.0;
}

// A peer that lists many deleted journals this store never had: the lookups go in chunks and the
// merge gives the event loop its turns.
void BM_PostDeletedIDs(benchmark::State& state) {
    const int ids = int(state.range(0));
    SyncPayload payload;
    payload.serverTimestamp = at(9000000);
    QList<QUuid> unknown;
    unknown.reserve(ids);
    for (int i = 0; i < ids; ++i)
        unknown.append(QUuid::createUuid());
    payload.deletedJournalIDs = std::move(unknown);
    const std::string body = payload.encoded().toStdString();
    payload = SyncPayload();
    const double stall = timePosts(state, 100, [&](const SyncSetup&) { return body; });
    state.counters["ids_per_second"] =
        benchmark::Counter(double(ids) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["main_thread_max_stall_ms"] = stall;
}

// The two halves of a POST /sync without HTTP: decoding (on a server thread) and the merge (the
// main thread's whole share of the request).
void BM_DecodePayload(benchmark::State& state) {
    const int entries = int(state.range(0));
    std::vector<QUuid> stored;
    for (int i = 0; i < entries / 2; ++i)
        stored.push_back(QUuid::createUuid());
    const QByteArray body = pushPayload(stored, entries);
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncPayload::decoded(body).entries.size());
    state.counters["entries_per_second"] =
        benchmark::Counter(double(entries) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ApplyPayload(benchmark::State& state) {
    const int entries = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto setup = std::make_unique<SyncSetup>(entries / 2);
        setup->server->stop();
        const SyncPayload payload = SyncPayload::decoded(pushPayload(setup->entryIDs, entries));
        state.ResumeTiming();
        SyncManager::shared().applyPayload(payload, setup->container->mainContext());
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
    }
    state.counters["entries_per_second"] =
        benchmark::Counter(double(entries) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_GetSync)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PostSync)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_DecodePayload)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyPayload)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_PostDeletedIDs)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_PostMedia)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("com.Quillnest.App"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MainThread::shutdown();
    return 0;
}
