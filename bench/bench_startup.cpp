// The start of the program over a large store, as the user meets it: a fresh process of the real
// program (built beside the benchmarks) over a store of 100,000 entries in one journal, each with
// a photo record and two tags.
//
// BM_ColdStart, until the entry list has painted its first rows (each the time of one start):
// - first_rows_ms: from the start of the child process to its report that the rows are painted
//   (loading the program and its libraries included);
// - main_to_first_rows_ms: the child's own figure, from the start of main();
// - main_thread_busy_ms: the processor time the child's main thread had until then (since the
//   process began): on a busy machine, its own work without its waits for a processor.
// The child reports through QUILLNEST_REPORT_FIRST_ROWS=1 and quits once it has.
//
// BM_ResidentMemory, the memory the program holds (resident, from the child's /proc/self/status,
// through QUILLNEST_REPORT_MEMORY), each in MiB:
// - store_mib: the store's size on disk;
// - resident_after_start_mib, anonymous_after_start_mib: once the journal is read and shown and no
//   background work runs; start_to_store_ratio: the first of them over store_mib;
// - resident_after_scroll_mib, scroll_to_store_ratio: after the list was scrolled from its first
//   row to its last; scroll_added_mib: what the scroll added.
// Over the 100,000 entries the pages go by without a pause (no row rests long enough to load its
// thumbnail, and the photo records have no files); over a journal of 1,000 entries with a real
// photo each, every page rests until its thumbnails are shown.
#include "support/BenchEnvironment.h"
#include "support/MarkdownBodyGenerator.h"

#include "app/FirstRowsProbe.h"
#include "app/MemoryProbe.h"
#include "store/ColumnCodec.h"
#include "store/MediaRepairs.h"
#include "store/ModelContainer.h"
#include "store/SqliteDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <numeric>
#include <optional>

namespace {

// The program's data folder under a home made by newHome.
QString dataFolder(const QString& root) {
    return root + QStringLiteral("/data/com.Quillnest.App");
}

QString storeFileOf(const QString& root) {
    return dataFolder(root) + QStringLiteral("/default.sqlite");
}

// A home of its own (HOME and the XDG folders) with an empty store, kept for the whole run.
QString newHome() {
    static std::vector<std::unique_ptr<QTemporaryDir>> made;
    made.push_back(std::make_unique<QTemporaryDir>());
    const QString root = made.back()->path();
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(dataFolder(root) + QStringLiteral("/Media/Proxies"));
    { auto created = ModelContainer::open(storeFileOf(root)); }
    return root;
}

// What one entry of a made journal holds: its texts, one photo record and its tags.
struct MadeEntry {
    QString title;
    QString body;
    std::optional<QString> place;
    std::optional<QString> weather;
    QString photo;
    QList<qint64> tags;
};

// Writes a journal of `count` entries (one every five hours back from now) into the home's store,
// with `tags` tags named "tag 1", "tag 2" and so on.
void writeJournal(const QString& root, const QString& name, int count, int tags,
                  const std::function<MadeEntry(int)>& entryAt) {
    SqliteDatabase db(storeFileOf(root), false);
    db.exec(QStringLiteral("INSERT INTO Journal VALUES (1, '%1', '%2', '#007AFF', NULL, 0, 0);")
                .arg(ColumnCodec::uuidText(QUuid::createUuid()), name));
    for (int t = 0; t < tags; ++t)
        db.exec(QStringLiteral("INSERT INTO Tag VALUES (%1, 'tag %1')").arg(t + 1));
    SqliteTransaction transaction(db);
    auto entry = db.prepare(QStringLiteral(
        "INSERT INTO JournalEntry (pk,id,title,bodyText,creationDate,modifiedDate,isStarred,isPinned,"
        "locationName,weatherSummary,journal) VALUES (?,?,?,?,?,?,0,0,?,?,1)"));
    auto attachment = db.prepare(QStringLiteral("INSERT INTO Attachment VALUES (?,?,'photo',?,?,?)"));
    auto link = db.prepare(QStringLiteral("INSERT INTO JournalEntry_tags (entry, tag) VALUES (?,?)"));
    const qint64 base = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const MadeEntry made = entryAt(i);
        const qint64 pk = i + 1;
        entry->reset();
        entry->bind(1, pk);
        entry->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
        entry->bind(3, made.title);
        entry->bind(4, made.body);
        entry->bind(5, base - qint64(i) * 3600 * 1000 * 5);
        entry->bind(6, base);
        for (const auto& [column, text] : {std::pair(7, made.place), std::pair(8, made.weather)}) {
            if (text)
                entry->bind(column, *text);
            else
                entry->bindNull(column);
        }
        entry->run();
        attachment->reset();
        attachment->bind(1, pk);
        attachment->bind(2, ColumnCodec::uuidText(QUuid::createUuid()));
        attachment->bind(3, made.photo);
        attachment->bind(4, base);
        attachment->bind(5, pk);
        attachment->run();
        for (const qint64 tag : made.tags) {
            link->reset();
            link->bind(1, pk);
            link->bind(2, tag);
            link->run();
        }
    }
    transaction.commit();
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// A home with a store of `count` entries in one journal, made once per size: Markdown bodies of
// about 900 characters, two tags each and a photo record without a file.
QString homeWithStore(int count) {
    static std::map<int, QString> made;
    QString& root = made[count];
    if (!root.isEmpty())
        return root;
    root = newHome();
    const QList<QString> bodies = MarkdownBodyGenerator::makeBodies(500, 900, 11);
    writeJournal(root, QStringLiteral("Daily"), count, 40, [&bodies](int i) {
        MadeEntry entry;
        entry.title = QStringLiteral("Day %1: a title of some length").arg(i);
        entry.body = bodies.at(i % bodies.size());
        if (i % 3 == 0) {
            entry.place = QStringLiteral("Porto, Portugal");
            entry.weather = QStringLiteral("64°F, Partly Cloudy");
        }
        entry.photo = QStringLiteral("IMG_%1.jpeg").arg(i);
        entry.tags = {(i * 7) % 40 + 1, (i * 7 + 13) % 40 + 1};
        return entry;
    });
    return root;
}

// A picture of its own for each entry: a gradient in the entry's colours with its number on it.
QImage photoNumber(int i) {
    QImage image(1200, 900, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1200, 900);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv((i * 53 + 120) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(240);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
    painter.end();
    return image;
}

// A home with a journal of `count` entries, each with a photo of 1,200 × 900 pixels (and its
// proxy, so the scroll measures the thumbnails, not the making of proxies), made once per size.
QString homeWithPhotos(int count) {
    static std::map<int, QString> made;
    QString& root = made[count];
    if (!root.isEmpty())
        return root;
    root = newHome();
    const QString media = dataFolder(root) + QStringLiteral("/Media");
    QList<int> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    QtConcurrent::blockingMap(numbers, [&media](int i) {
        const QImage image = photoNumber(i);
        image.save(media + QStringLiteral("/IMG_%1.jpeg").arg(i), "JPEG", 70);
        image.save(media + QStringLiteral("/Proxies/IMG_%1_proxy.jpeg").arg(i), "JPEG", 70);
    });
    writeJournal(root, QStringLiteral("Photos"), count, 0, [](int i) {
        MadeEntry entry;
        entry.title = QStringLiteral("Photo %1").arg(i);
        entry.body = QStringLiteral("![](photo:IMG_%1.jpeg)\nA day out.").arg(i);
        entry.photo = QStringLiteral("IMG_%1.jpeg").arg(i);
        return entry;
    });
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
    double mainThreadBusyMs = 0;
};

// Starts the program and waits for its report; none when it never came.
std::optional<StartTimes> startAndWaitForRows(const QString& program,
                                              const QProcessEnvironment& environment) {
    static const QRegularExpression reported(
        QStringLiteral("first rows painted after ([0-9.]+) ms \\(main thread busy ([0-9.]+) ms\\)"));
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
    return StartTimes{sinceSpawn, match.captured(1).toDouble(), match.captured(2).toDouble()};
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

// Makes the store one the program has opened before (see startOnceAndRepair), once per home.
bool openedBefore(const QString& program, const QProcessEnvironment& environment, const QString& root) {
    static std::map<QString, bool> opened;
    if (opened.count(root))
        return opened[root];
    return opened[root] = startOnceAndRepair(program, environment, root);
}

void BM_ColdStart(benchmark::State& state) {
    const QString program = programPath();
    if (!QFileInfo(program).isExecutable()) {
        state.SkipWithError("the program is not built beside the benchmarks");
        return;
    }
    const QString root = homeWithStore(int(state.range(0)));
    const QProcessEnvironment environment = childEnvironment(root);
    if (!openedBefore(program, environment, root)) {
        state.SkipWithError("the first start did not finish the one-time media repairs");
        return;
    }
    double firstRows = 0;
    double mainToRows = 0;
    double mainBusy = 0;
    for (auto _ : state) {
        const std::optional<StartTimes> times = startAndWaitForRows(program, environment);
        if (!times) {
            state.SkipWithError("the program did not report its first rows");
            return;
        }
        firstRows = times->sinceSpawnMs;
        mainToRows = times->sinceMainMs;
        mainBusy = times->mainThreadBusyMs;
    }
    state.counters["first_rows_ms"] = firstRows;
    state.counters["main_to_first_rows_ms"] = mainToRows;
    state.counters["main_thread_busy_ms"] = mainBusy;
}
BENCHMARK(BM_ColdStart)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

struct ResidentFigures {
    double afterStart = 0;
    double anonymousAfterStart = 0;
    double afterScroll = 0;
};

// Starts the program with the memory probe in `mode` and reads its two reports; none when they
// did not come.
std::optional<ResidentFigures> residentMemory(const QString& program, QProcessEnvironment environment,
                                              const QString& mode) {
    static const QRegularExpression reported(
        QStringLiteral("resident (after start|after scrolling): ([0-9.]+) MiB, anonymous ([0-9.]+) MiB"));
    environment.remove(QString::fromLatin1(FirstRowsProbe::environmentVariable));
    environment.insert(QString::fromLatin1(MemoryProbe::environmentVariable), mode);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, {});
    std::optional<double> start, anonymous, scroll;
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!scroll && clock.elapsed() < 15 * 60 * 1000) {
        if (!child.waitForReadyRead(1000) && child.state() == QProcess::NotRunning)
            break;
        output += child.readAllStandardOutput();
        for (auto it = reported.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.captured(1) == QLatin1String("after start")) {
                start = match.captured(2).toDouble();
                anonymous = match.captured(3).toDouble();
            } else {
                scroll = match.captured(2).toDouble();
            }
        }
    }
    if (!scroll || !child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished();
    }
    if (!start || !scroll)
        return std::nullopt;
    return ResidentFigures{*start, *anonymous, *scroll};
}

double storeMiB(const QString& root) {
    qint64 bytes = 0;
    for (const QString& suffix : {QString(), QStringLiteral("-wal")})
        bytes += QFileInfo(storeFileOf(root) + suffix).size();
    return double(bytes) / (1024.0 * 1024.0);
}

// Arguments: the number of entries, and 1 for a journal of photos.
void BM_ResidentMemory(benchmark::State& state) {
    const QString program = programPath();
    if (!QFileInfo(program).isExecutable()) {
        state.SkipWithError("the program is not built beside the benchmarks");
        return;
    }
    const bool photos = state.range(1) == 1;
    const QString root = photos ? homeWithPhotos(int(state.range(0))) : homeWithStore(int(state.range(0)));
    const QProcessEnvironment environment = childEnvironment(root);
    if (!openedBefore(program, environment, root)) {
        state.SkipWithError("the first start did not finish the one-time media repairs");
        return;
    }
    ResidentFigures figures;
    for (auto _ : state) {
        const auto measured =
            residentMemory(program, environment, photos ? QStringLiteral("thumbnails") : QStringLiteral("1"));
        if (!measured) {
            state.SkipWithError("the program did not report its memory");
            return;
        }
        figures = *measured;
    }
    const double store = storeMiB(root);
    state.counters["store_mib"] = store;
    state.counters["resident_after_start_mib"] = figures.afterStart;
    state.counters["anonymous_after_start_mib"] = figures.anonymousAfterStart;
    state.counters["start_to_store_ratio"] = figures.afterStart / store;
    state.counters["resident_after_scroll_mib"] = figures.afterScroll;
    state.counters["scroll_to_store_ratio"] = figures.afterScroll / store;
    state.counters["scroll_added_mib"] = figures.afterScroll - figures.afterStart;
}
BENCHMARK(BM_ResidentMemory)
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->ArgNames({"entries", "photos"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv);
}
