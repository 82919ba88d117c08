#include "store/LocalMediaManager.h"

#include "platform/BackgroundWork.h"
#include "platform/FFmpegVideo.h"
#include "platform/FileStamp.h"
#include "platform/PendingFile.h"
#include "platform/ProgramEnd.h"
#include "platform/ThreadHandOff.h"
#include "store/MediaFileMode.h"
#include "store/MediaImageReader.h"
#include "store/UndecodableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPromise>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

bool isVideoExtension(const QString& lowerExtension) {
    return lowerExtension == QLatin1String("mov") || lowerExtension == QLatin1String("mp4") ||
           lowerExtension == QLatin1String("m4v");
}

QFuture<QString> readyFuture(const QString& path) {
    QPromise<QString> promise;
    promise.start();
    promise.addResult(path);
    promise.finish();
    return promise.future();
}

bool writeJpeg(QImage image, const QString& destination) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency; left to the encoder, see-through areas would turn black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    PendingFile pending(destination);
    if (pending.temporaryPath().isEmpty())
        return false;
    QImageWriter writer(pending.temporaryPath(), "jpeg");
    writer.setQuality(LocalMediaManager::proxyJpegQuality);
    if (!writer.write(image))
        return false;
    writer.device()->close();
    return MediaFileMode::commit(pending);
}

// Whether the proxy was made from `source` as it is now: written after the source last changed
// (its content, or its entry: a file renamed into place under the name is a new one). Without a
// source there is nothing it could be older than.
bool standsFor(const QString& proxy, const std::optional<QString>& source) {
    if (!source)
        return true;
    const FileStamp made = FileStamp::of(proxy);
    const FileStamp from = FileStamp::of(*source);
    return !from.exists || made.modifiedNs >= from.changedNs;
}

} // namespace

struct LocalMediaManager::Waiter {
    QPromise<QString> promise;
    // What this request gets when the conversion fails: its own source.
    QString fallback;
};

LocalMediaManager::LocalMediaManager() {
    // Conversions are background work: they must never compete with the window for the CPU.
    m_pool.setThreadPriority(QThread::LowPriority);
    m_pool.setObjectName(QStringLiteral("MediaProxies"));
}

LocalMediaManager::~LocalMediaManager() {
    // At exit: stop video exports and image decodes where they are (they clean up after
    // themselves), drop queued conversions and answer everyone still waiting with their source.
    m_shutdown.cancel();
    m_pool.clear();
    m_pool.waitForDone();
    QMutexLocker lock(&m_mutex);
    for (auto& waiters : m_pending) {
        for (auto& waiter : waiters) {
            waiter->promise.addResult(waiter->fallback);
            ThreadHandOff::handOverToMainThread();
            waiter->promise.finish();
        }
    }
    m_pending.clear();
}

quint64 LocalMediaManager::conversionsStarted() const {
    QMutexLocker lock(&m_mutex);
    return m_conversionsStarted;
}

QCoro::Task<QString> LocalMediaManager::proxyURL(QString name) {
    const QFuture<QString> future = requestProxy(name);
    co_return co_await future;
}

QFuture<QString> LocalMediaManager::requestProxy(const QString& name) {
    ensureDirectory();
    const QString proxyName = proxyFilenameForType(name);
    const auto destination = proxyFilePath(proxyName);
    // What an existing proxy must not be older than.
    const std::optional<QString> madeFrom = sourceFile(name);
    if (destination) {
        // A proxy being made again (its source changed) is waited for, never served old.
        QMutexLocker lock(&m_mutex);
        if (m_pending.contains(*destination))
            return *joinRunning(*destination, resolveMediaURL(name));
    }
    if (destination && QFileInfo::exists(*destination) && standsFor(*destination, madeFrom))
        return readyFuture(*destination);
    if (destination && proxyName.endsWith(QLatin1String(".jpeg"))) {
        QString alternative = proxyName;
        alternative.replace(QLatin1String(".jpeg"), QLatin1String(".jpg"));
        if (const auto jpg = proxyFilePath(alternative);
            jpg && QFileInfo::exists(*jpg) && standsFor(*jpg, madeFrom))
            return readyFuture(*jpg);
    }

    const QString source = resolveMediaURL(name);
    // An unsafe name resolves to nothing; a missing source is returned for the caller to find
    // missing; a proxy name too long for the file system leaves the source as the answer.
    if (source.isEmpty() || !QFileInfo::exists(source) || !destination)
        return readyFuture(source);

    const QString sourceExtension = pathExtension(QFileInfo(source).fileName()).toLower();
    ProxyKind kind = ProxyKind::image;
    if (sourceExtension == QLatin1String("gif"))
        kind = ProxyKind::copy;
    else if (isVideoExtension(sourceExtension))
        kind = proxyName.endsWith(QLatin1String(".jpeg")) ? ProxyKind::poster : ProxyKind::video;
    return joinConversion(*destination, source, kind);
}

std::optional<QFuture<QString>> LocalMediaManager::joinRunning(const QString& destination,
                                                               const QString& fallback) {
    const auto found = m_pending.find(destination);
    if (found == m_pending.end())
        return std::nullopt;
    auto waiter = std::make_shared<Waiter>();
    waiter->fallback = fallback;
    waiter->promise.start();
    found->push_back(waiter);
    return waiter->promise.future();
}

// One conversion per destination: a request for a proxy that is being made waits for that
// work instead of starting its own, so two writers never race on one file.
QFuture<QString> LocalMediaManager::joinConversion(const QString& destination, const QString& source,
                                                   ProxyKind kind) {
    auto waiter = std::make_shared<Waiter>();
    waiter->fallback = source;
    waiter->promise.start();
    QFuture<QString> future = waiter->promise.future();
    {
        QMutexLocker lock(&m_mutex);
        if (auto running = joinRunning(destination, source))
            return *running;
        // The conversion may have finished between the caller's look and this lock.
        if (QFileInfo::exists(destination) && standsFor(destination, source)) {
            waiter->promise.addResult(destination);
            waiter->promise.finish();
            return future;
        }
        m_pending.insert(destination, {waiter});
        ++m_conversionsStarted;
    }
    // Stopped as the program ends, before the pool is waited for.
    const CancellationToken shutdown = CancellationToken::anyOf({m_shutdown, ProgramEnd::token()});
    ThreadHandOff::start(m_pool, [this, destination, source, kind, shutdown] {
        bool made = false;
        // A source put in place anew while it was read gives a proxy of the old file: that one
        // goes and the proxy is made again, a few times at most for a file that keeps changing
        // (then the source itself is the answer).
        for (int attempt = 0; attempt < 3 && !shutdown.isCancelled(); ++attempt) {
            const FileStamp before = FileStamp::of(source);
            made = make(kind, source, destination, shutdown);
            if (!made || FileStamp::of(source) == before)
                break;
            QFile::remove(destination);
            made = false;
        }
        finishConversion(destination, made);
    });
    return future;
}

bool LocalMediaManager::make(ProxyKind kind, const QString& source, const QString& destination,
                             const CancellationToken& shutdown) {
    try {
        switch (kind) {
        case ProxyKind::copy:
            return copyProxy(source, destination);
        case ProxyKind::poster:
            return makeVideoPoster(source, destination);
        case ProxyKind::video:
            return exportVideoProxy(source, destination, shutdown);
        case ProxyKind::image:
            return makeImageProxy(source, destination, shutdown);
        }
    } catch (...) {
        // out of memory on a hostile file: no proxy, the source is served
    }
    return false;
}

void LocalMediaManager::dropProxiesOf(const QString& name) {
    const QString base = baseName(name);
    if (!isSafeFileName(base))
        return;
    QMutexLocker lock(&m_mutex);
    for (const char* extension : {"jpeg", "jpg", "mp4", "gif"}) {
        const auto proxy = proxyFilePath(base + QStringLiteral("_proxy.") + QLatin1String(extension));
        // One being made checks its source when it is done, and makes itself again.
        if (proxy && !m_pending.contains(*proxy))
            QFile::remove(*proxy);
    }
}

bool LocalMediaManager::waitForConversions(int timeoutMs) {
    // Each conversion answers its requests on its own worker before that worker is free.
    return ThreadHandOff::waitForDone(m_pool, timeoutMs);
}

void LocalMediaManager::finishConversion(const QString& destination, bool made) {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        QMutexLocker lock(&m_mutex);
        waiters = m_pending.take(destination);
    }
    for (auto& waiter : waiters) {
        waiter->promise.addResult(made ? destination : waiter->fallback);
        ThreadHandOff::handOverToMainThread();
        waiter->promise.finish();
    }
}

QCoro::Task<void> LocalMediaManager::generateMissingProxies(std::function<void(int, int)> progress,
                                                            CancellationToken cancellation) {
    // Everything that touches the file system runs on a worker, the listing and each file's
    // checks included: a look into a folder that another program keeps the disk busy for can
    // wait on the disk, and the window must not wait with it. The main thread only hears back.
    const QString folder = mediaDirectoryURL();
    // Each future is named before it is awaited: GCC mishandles temporaries in co_await.
    const QFuture<QStringList> listing = BackgroundWork::start([folder] {
        QStringList found = QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        found.removeIf([](const QString& name) {
            return name.startsWith(QLatin1Char('.')) || name == QLatin1String("Proxies");
        });
        return found;
    });
    const QStringList names = co_await listing;
    // A proxy asked for on a worker; the future ends when it is made.
    const auto requestOnWorker = [this](const QString& name) {
        return BackgroundWork::start([this, name] { return requestProxy(name); });
    };
    const int total = int(names.size());
    for (int i = 0; i < total; ++i) {
        if (cancellation.isCancelled())
            co_return;
        const QString name = names.at(i);
        const QFuture<QFuture<QString>> asked = requestOnWorker(name);
        const QFuture<QString> proxy = co_await asked;
        co_await proxy;
        if (isVideoExtension(pathExtension(name).toLower())) {
            const QFuture<QFuture<QString>> askedPoster =
                requestOnWorker(baseName(name) + QStringLiteral("_proxy.jpeg"));
            const QFuture<QString> poster = co_await askedPoster;
            co_await poster;
        }
        if (i % 5 == 0 || i == total - 1) {
            if (progress)
                progress(i + 1, total);
        }
    }
}

bool LocalMediaManager::makeVideoPoster(const QString& source, const QString& destination) {
    if (UndecodableFiles::isKnown(source, proxyMaxSide))
        return false;
    auto frame = FFmpegVideo::frameAt(source, 1.0, proxyMaxSide);
    if (!frame)
        frame = FFmpegVideo::frameAt(source, 0.0, proxyMaxSide);
    if (!frame) {
        UndecodableFiles::remember(source, proxyMaxSide);
        return false;
    }
    return writeJpeg(*frame, destination);
}

bool LocalMediaManager::exportVideoProxy(const QString& source, const QString& destination,
                                         const CancellationToken& cancellation) {
    PendingFile pending(destination);
    if (pending.temporaryPath().isEmpty())
        return false;
    if (!FFmpegVideo::exportProxy(source, pending.temporaryPath(), QSize(1280, 720), cancellation))
        return false;
    return MediaFileMode::commit(pending);
}

bool LocalMediaManager::makeImageProxy(const QString& source, const QString& destination,
                                       const CancellationToken& cancellation) {
    const auto image = MediaImageReader::readFile(source, proxyMaxSide, cancellation);
    return image && writeJpeg(*image, destination);
}

bool LocalMediaManager::copyProxy(const QString& source, const QString& destination) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    PendingFile pending(destination);
    QFile out(pending.temporaryPath());
    if (pending.temporaryPath().isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            return false;
    }
    if (in.error() != QFileDevice::NoError || !out.flush())
        return false;
    out.close();
    return MediaFileMode::commit(pending);
}
