// Media store speed: thumbnail decoding at reduced size against a full decode plus scaling, how
// long the main thread is kept from its events while the bulk proxy pass runs, and while a large
// animated GIF plays in the full-size viewer; and the memory a decode of a picture whose file asks
// for a huge canvas takes.
#include "editor/AnimatedFrames.h"
#include "editor/PlayableGIFView.h"
#include "platform/AppPaths.h"
#include "store/LocalMediaManager.h"
#include "store/MediaImageReader.h"
#include "store/Thumbnails.h"
#include "support/BenchMeters.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// A photo-like picture: smooth gradients with fine detail, so the JPEG is as costly to decode as
// a camera's (a flat colour would decode unrealistically fast).
QByteArray makeJpeg(QSize size, int quality = 90) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = ((x * 7919) ^ (y * 104729)) & 31;
            line[x] = qRgb((x * 255 / size.width() + noise) & 255, (y * 255 / size.height() + noise) & 255,
                           ((x + y) / 8 + noise) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

const QByteArray& largePhoto() {
    static const QByteArray bytes = makeJpeg(QSize(4000, 3000));
    return bytes;
}

QImage decodeReduced(const QByteArray& bytes) {
    return MediaImageReader::readData(bytes, 1200).value_or(QImage());
}

QImage decodeFullThenScale(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(MediaImageReader::allocationLimitMB);
    const QImage full = reader.read();
    return full.scaled(QSize(1200, 1200), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void BM_Thumbnail4000x3000_ReducedDecode(benchmark::State& state) {
    const QByteArray& bytes = largePhoto();
    for (auto _ : state) {
        const QImage image = decodeReduced(bytes);
        if (image.size() != QSize(1200, 900))
            state.SkipWithError("wrong thumbnail size");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Thumbnail4000x3000_ReducedDecode)->Unit(benchmark::kMillisecond);

void BM_Thumbnail4000x3000_FullDecodeThenScale(benchmark::State& state) {
    const QByteArray& bytes = largePhoto();
    for (auto _ : state) {
        const QImage image = decodeFullThenScale(bytes);
        if (image.size() != QSize(1200, 900))
            state.SkipWithError("wrong thumbnail size");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Thumbnail4000x3000_FullDecodeThenScale)->Unit(benchmark::kMillisecond);

// The bulk pass over 200 photos of 3000 × 2250, run from the main thread's event loop as the
// sync popover runs it. A 1 ms timer on the main thread records the longest gap between its
// ticks: that is the longest the window would have been frozen.
void BM_GenerateMissingProxies_200Photos(benchmark::State& state) {
    QTemporaryDir root;
    AppPaths::setRootOverride(root.path());
    auto& media = LocalMediaManager::shared();
    media.ensureDirectory();
    const QByteArray photo = makeJpeg(QSize(3000, 2250));
    for (int i = 0; i < 200; ++i) {
        QFile file(QDir(media.mediaDirectoryURL())
                       .filePath(QStringLiteral("IMG_%1.jpeg").arg(i, 4, 10, QLatin1Char('0'))));
        file.open(QIODevice::WriteOnly);
        file.write(photo);
    }

    double worstStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(media.proxiesDirectoryURL()).removeRecursively();
        media.ensureDirectory();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        ticker.start();
        int reported = 0;
        QCoro::waitFor(media.generateMissingProxies([&](int done, int) { reported = done; }));
        ticker.stop();
        longestGap = std::max(longestGap, clock.nsecsElapsed() - lastTick);
        worstStallMs = std::max(worstStallMs, longestGap / 1e6);
        if (reported != 200)
            state.SkipWithError("the pass did not finish");
    }
    state.counters["longest_main_thread_stall_ms"] = worstStallMs;
    state.counters["photos_per_s"] =
        benchmark::Counter(200.0 * state.iterations(), benchmark::Counter::kIsRate);
    AppPaths::setRootOverride(QString());
}
BENCHMARK(BM_GenerateMissingProxies_200Photos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A 2400 × 1800 GIF of 20 frames, each frame changing all over (so none is cheap to decode),
// playing in the viewer for three seconds; the longest gap between ticks of a 1 ms main-thread
// timer meanwhile, and how many frames reached the screen.
void BM_GifPlayback(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("big.gif"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=s=2400x1800:r=10:d=2,noise=alls=40:allf=t+u"),
                  QStringLiteral("-f"), QStringLiteral("gif"), path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        state.SkipWithError("ffmpeg could not make the GIF");
        return;
    }
    double worstStallMs = 0;
    int framesShown = 0;
    for (auto _ : state) {
        PlayableGIFView view(path);
        view.resize(1200, 900);
        view.show();
        QElapsedTimer waited;
        waited.start();
        while (!view.isStillLoaded() && waited.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        StallMeter meter;
        QElapsedTimer playing;
        playing.start();
        while (playing.elapsed() < 10)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        view.setPlaying(true);
        int shown = 0;
        QObject::connect(view.animatedView()->frames(), &AnimatedFrames::frameChanged, [&shown] { ++shown; });
        playing.restart();
        while (playing.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        worstStallMs = std::max(worstStallMs, meter.longestMs());
        framesShown = shown;
        // Each frame takes its own decode, one after another: a busy machine shows fewer.
        if (shown < 3)
            state.SkipWithError("the animation did not play");
    }
    state.counters["longest_main_thread_stall_ms"] = worstStallMs;
    state.counters["frames_shown_in_3s"] = framesShown;
}
BENCHMARK(BM_GifPlayback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The files whose decodes once took hundreds of megabytes: a progressive JPEG of 12,000 × 12,000
// pixels (under a megabyte on disk) and a GIF of a few dozen bytes whose canvas is 8,000 × 8,000.
// Each is made a thumbnail of, as an import does, and the GIF is also played for a second, as
// the viewer does; peak_extra_mb is how far the resident memory rose meanwhile, shown whether a
// picture came out (both are refused from their headers now).
QString hugePicture(const QString& folder, bool gif) {
    const QString path =
        QDir(folder).filePath(gif ? QStringLiteral("canvas.gif") : QStringLiteral("huge.jpeg"));
    if (QFile::exists(path))
        return path;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    if (gif) {
        const auto little16 = [](int value) {
            return QByteArray(1, char(value & 0xFF)) + QByteArray(1, char((value >> 8) & 0xFF));
        };
        QByteArray bytes("GIF89a");
        bytes += little16(8000) + little16(8000);
        bytes += QByteArray("\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00", 9); // two colours
        bytes += QByteArray("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);     // graphic control
        bytes += QByteArray(1, char(0x2C)) + little16(0) + little16(0) + little16(1) + little16(1);
        bytes += QByteArray("\x00\x02\x02\x44\x01\x00\x3B", 7); // one pixel, the end
        file.write(bytes);
    } else {
        QImage image(12000, 12000, QImage::Format_RGB888);
        image.fill(QColor(90, 120, 150));
        QImageWriter writer(&file, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.write(image);
    }
    return path;
}

void BM_HugePictureDecodePeak(benchmark::State& state) {
    static QTemporaryDir folder;
    const bool gif = state.range(0) == 1;
    const QString path = hugePicture(folder.path(), gif);
    double peak = 0;
    bool decoded = false;
    for (auto _ : state) {
        BenchMeters::resetPeakResident();
        const double before = BenchMeters::statusMiB("VmRSS");
        makeImageFileThumbnail(
            path, [&decoded](std::optional<QImage> image) { decoded = image.has_value(); }, 1200);
        if (gif) {
            AnimatedFrames frames(path);
            frames.setTargetSize(QSize(1200, 1200));
            frames.start();
            QElapsedTimer playing;
            playing.start();
            while (playing.elapsed() < 1000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            decoded = decoded || !frames.currentImage().isNull();
        }
        peak = std::max(peak, BenchMeters::statusMiB("VmHWM") - before);
    }
    state.counters["file_kb"] = double(QFileInfo(path).size()) / 1024.0;
    state.counters["peak_extra_mb"] = peak;
    state.counters["decoded"] = decoded ? 1 : 0;
}
BENCHMARK(BM_HugePictureDecodePeak)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The two decodes side by side, as one figure.
void printSpeedUp() {
    const QByteArray& bytes = largePhoto();
    auto bestOf = [&](auto decode) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(decode(bytes).constBits());
            best = std::min(best, timer.nsecsElapsed());
        }
        return best / 1e6;
    };
    const double reduced = bestOf(decodeReduced);
    const double full = bestOf(decodeFullThenScale);
    std::printf(
        "4000x3000 JPEG thumbnail: reduced decode %.1f ms, full decode + scale %.1f ms, %.1fx faster\n",
        reduced, full, full / reduced);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSpeedUp();
    return 0;
}
