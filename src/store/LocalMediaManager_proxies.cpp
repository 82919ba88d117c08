#include "store/LocalMediaManager.h"

#include "platform/BackgroundWork.h"
#include "platform/FFmpegVideo.h"
#include "platform/PendingFile.h"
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
    return pending.commit();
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
    // At exit: stop video exports where they are (they clean up after themselves), drop queued
    // conversions and answer everyone still waiting with their source.
    m_shutdown.cancel();
    m_pool.clear();
    m_pool.waitForDone();
    QMutexLocker lock(&m_mutex);
    for (auto& waiters : m_pending) {
        for (auto& waiter : waiters) {
            waiter->promise.addResult(waiter->fallback);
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
    if (destination && QFileInfo::exists(*destination))
        return readyFuture(*destination);
    if (destination && proxyName.endsWith(QLatin1String(".jpeg"))) {
        QString alternative = proxyName;
        alternative.replace(QLatin1String(".jpeg"), QLatin1String(".jpg"));
        if (const auto jpg = proxyFilePath(alternative); jpg && QFileInfo::exists(*jpg))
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
        if (auto found = m_pending.find(destination); found != m_pending.end()) {
            found->push_back(waiter);
            return future;
        }
        // The conversion may have finished between the caller's look and this lock.
        if (QFileInfo::exists(destination)) {
            waiter->promise.addResult(destination);
            waiter->promise.finish();
            return future;
        }
        m_pending.insert(destination, {waiter});
        ++m_conversionsStarted;
    }
    const CancellationToken shutdown = m_shutdown;
    m_pool.start([this, destination, source, kind, shutdown] {
        bool made = false;
        try {
            switch (kind) {
            case ProxyKind::copy:
                made = copyProxy(source, destination);
                break;
            case ProxyKind::poster:
                made = makeVideoPoster(source, destination);
                break;
            case ProxyKind::video:
                made = exportVideoProxy(source, destination, shutdown);
                break;
            case ProxyKind::image:
                made = makeImageProxy(source, destination);
                break;
            }
        } catch (...) {
            made = false; // out of memory on a hostile file: no proxy, the source is served
        }
        finishConversion(destination, made);
    });
    return future;
}

bool LocalMediaManager::waitForConversions(int timeoutMs) {
    // Each conversion answers its requests on its own worker before that worker is free.
    return m_pool.waitForDone(timeoutMs);
}

void LocalMediaManager::finishConversion(const QString& destination, bool made) {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        QMutexLocker lock(&m_mutex);
        waiters = m_pending.take(destination);
    }
    for (auto& waiter : waiters) {
        waiter->promise.addResult(made ? destination : waiter->fallback);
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
    const QFuture<QStringList> listing = QtConcurrent::run(BackgroundWork::pool(), [folder] {
        QStringList found =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Unsorted);
        found.removeIf([](const QString& name) {
            return name.startsWith(QLatin1Char('.')) || name == QLatin1String("Proxies");
        });
        return found;
    });
    const QStringList names = co_await listing;
    // A proxy asked for on a worker; the future ends when it is made.
    const auto requestOnWorker = [this](const QString& name) {
        return QtConcurrent::run(BackgroundWork::pool(), [this, name] { return requestProxy(name); });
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
    return pending.commit();
}

bool LocalMediaManager::makeImageProxy(const QString& source, const QString& destination) {
    const auto image = MediaImageReader::readFile(source, proxyMaxSide);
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
    return pending.commit();
}
