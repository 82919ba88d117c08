// The start of the program over a large store, as the user meets it: a fresh process of the real
// program (built beside the benchmarks) over a store of 100,000 entries in one journal, each with
// a photo and two tags, until the entry list has painted its first rows.
//
// Counters (each the time of one start):
// - first_rows_ms: from the start of the child process to its report that the rows are painted
//   (loading the program and its libraries included);
// - main_to_first_rows_ms: the child's own figure, from the start of main().
// The child reports through QUILLNEST_REPORT_FIRST_ROWS=1 and quits once it has.
#include "support/BenchEnvironment.h"
#include "support/MarkdownBodyGenerator.h"

#include "app/FirstRowsProbe.h"
#include "store/ColumnCodec.h"
#include "store/MediaRepairs.h"
#include "store/ModelContainer.h"
#include "store/SqliteDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <optional>

namespace {

// A data folder of its own (HOME and the XDG folders) with a store of `count` entries in one
// journal, made once per size.
QString homeWithStore(int count) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> made;
    auto& dir = made[count];
    if (dir)
        return dir->path();
    dir = std::make_unique<QTemporaryDir>();
    const QString root = dir->path();
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString folder = root + QStringLiteral("/data/com.Quillnest.App");
    QDir().mkpath(folder + QStringLiteral("/Media"));
    const QString storeFile = folder + QStringLiteral("/default.sqlite");
    { auto created = ModelContainer::open(storeFile); }
    SqliteDatabase db(storeFile, false);
    db.exec(QStringLiteral("INSERT INTO Journal VALUES (1, '%1', 'Daily', '#007AFF', NULL, 0, 0);")
                .arg(ColumnCodec::uuidText(QUuid::createUuid())));
    for (int t = 0; t < 40; ++t)
        db.exec(QStringLiteral("INSERT INTO Tag VALUES (%1, 'tag %1')").arg(t + 1));
    const QList<QString> bodies = MarkdownBodyGenerator::makeBodies(500, 900, 11);
    SqliteTransaction transaction(db);
    auto entry = db.prepare(QStringLiteral(
        "INSERT INTO JournalEntry (pk,id,title,bodyText,creationDate,modifiedDate,isStarred,isPinned,"
        "locationName,weatherSummary,journal) VALUES (?,?,?,?,?,?,0,0,?,?,1)"));
    auto attachment = db.prepare(QStringLiteral("INSERT INTO Attachment VALUES (?,?,'photo',?,?,?)"));
    auto link = db.prepare(QStringLiteral("INSERT INTO JournalEntry_tags (entry, tag) VALUES (?,?)"));
    const qint64 base = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const qint64 pk = i + 1;
        entry->reset();
        entry->bind(1, pk);
        entry->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
        entry->bind(3, QStringLiteral("Day %1: a title of some length").arg(i));
        entry->bind(4, bodies.at(i % bodies.size()));
        entry->bind(5, base - qint64(i) * 3600 * 1000 * 5);
        entry->bind(6, base);
        if (i % 3 == 0) {
            entry->bind(7, QStringLiteral("Porto, Portugal"));
            entry->bind(8, QStringLiteral("64°F, Partly Cloudy"));
        } else {
            entry->bindNull(7);
            entry->bindNull(8);
        }
        entry->run();
        attachment->reset();
        attachment->bind(1, pk);
        attachment->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
        attachment->bind(3, QStringLiteral("IMG_%1.jpeg").arg(i));
        attachment->bind(4, base);
        attachment->bind(5, pk);
        attachment->run();
        for (int t = 0; t < 2; ++t) {
            link->reset();
            link->bind(1, pk);
            link->bind(2, qint64((i * 7 + t * 13) % 40 + 1));
            link->run();
        }
    }
    transaction.commit();
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return root;
}

QString programPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/quillnest"));
}

QProcessEnvironment childEnvironment(const QString& root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No session bus: the child never reaches the user's own keyring.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QString::fromLatin1(FirstRowsProbe::environmentVariable), QStringLiteral("1"));
    return environment;
}

struct StartTimes {
    double sinceSpawnMs = 0; // measured here
    double sinceMainMs = 0;  // the child's own figure
};

// Starts the program and waits for its report; none when it never came.
std::optional<StartTimes> startAndWaitForRows(const QString& program,
                                              const QProcessEnvironment& environment) {
    static const QRegularExpression reported(QStringLiteral("first rows painted after ([0-9.]+) ms"));
    QProcess child;
    child.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    child.start(program, {});
    QByteArray output;
    QRegularExpressionMatch match;
    while (!match.hasMatch() && clock.elapsed() < 60000) {
        if (!child.waitForReadyRead(100) && child.state() == QProcess::NotRunning)
            break;
        output += child.readAllStandardOutput();
        match = reported.match(QString::fromUtf8(output));
    }
    const double sinceSpawn = double(clock.nsecsElapsed()) / 1e6;
    if (!match.hasMatch() || !child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished();
    }
    if (!match.hasMatch())
        return std::nullopt;
    return StartTimes{sinceSpawn, match.captured(1).toDouble()};
}

// The first start ever over a store runs the one-time media repairs in the background. It is left
// running, as a user's first start would be, until both have run to their end (their flags are in
// the program's settings), so the starts measured find a store opened before. False when they
// did not end within two minutes.
bool startOnceAndRepair(const QString& program, QProcessEnvironment environment, const QString& root) {
    environment.remove(QString::fromLatin1(FirstRowsProbe::environmentVariable));
    // Where the program keeps its settings under this data folder.
    const QString settingsFile = root + QStringLiteral("/config/com.Quillnest.App/Quillnest.conf");
    const auto repaired = [&] {
        const QSettings settings(settingsFile, QSettings::IniFormat);
        return settings.value(MediaRepairs::standardizedKey).toBool() &&
               settings.value(MediaRepairs::cleanedKey).toBool();
    };
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, {});
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    while (!done && clock.elapsed() < 120000 && child.state() != QProcess::NotRunning) {
        QThread::msleep(100);
        done = repaired();
    }
    child.terminate(); // ends as if its window were closed
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished();
    }
    return done || repaired();
}

void BM_ColdStart(benchmark::State& state) {
    const QString program = programPath();
    if (!QFileInfo(program).isExecutable()) {
        state.SkipWithError("the program is not built beside the benchmarks");
        return;
    }
    const QString root = homeWithStore(int(state.range(0)));
    const QProcessEnvironment environment = childEnvironment(root);
    // A store opened before.
    static std::map<QString, bool> openedBefore;
    if (!openedBefore[root]) {
        openedBefore[root] = true;
        if (!startOnceAndRepair(program, environment, root)) {
            state.SkipWithError("the first start did not finish the one-time media repairs");
            return;
        }
    }
    double firstRows = 0;
    double mainToRows = 0;
    for (auto _ : state) {
        const std::optional<StartTimes> times = startAndWaitForRows(program, environment);
        if (!times) {
            state.SkipWithError("the program did not report its first rows");
            return;
        }
        firstRows = times->sinceSpawnMs;
        mainToRows = times->sinceMainMs;
    }
    state.counters["first_rows_ms"] = firstRows;
    state.counters["main_to_first_rows_ms"] = mainToRows;
}
BENCHMARK(BM_ColdStart)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
