#pragma once

#include "platform/Cancellation.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

// The one media store: a flat folder of source files named by Attachment::filename, and a
// "Proxies" folder inside it with derived files "<base>_proxy.jpeg|mp4|gif".
//
// Every name that becomes a path goes through isSafeFileName first: names come from sync
// peers, imports and backups, and must never reach outside the media folder.
class LocalMediaManager {
public:
    static LocalMediaManager& shared();

    QString mediaDirectoryURL() const;
    QString proxiesDirectoryURL() const;

    // Creates the media folder and the proxies folder when missing (anything already at the
    // path counts); failures are ignored.
    void ensureDirectory() const;

    // The file that best stands for a stored name: the name in the media folder, in the proxies
    // folder, then the same base name under the usual extensions, then a proxy of it; else the
    // media folder plus the name, although nothing is there. An unsafe name resolves to an
    // empty path, where nothing can be read or written.
    QString resolveMediaURL(const QString& name) const;
    // The source file a name stands for in the media folder alone: the name itself, else the same
    // base name under the usual extensions. None when there is none (or the name is unsafe).
    std::optional<QString> sourceFile(const QString& name) const;

    // The name without its extension (when it has a non-empty one) and without one trailing
    // "_proxy".
    static QString baseName(const QString& name);
    // "<base>_proxy.gif" for gif, "<base>_proxy.mp4" for mov/mp4/m4v, else "<base>_proxy.jpeg".
    static QString proxyFilenameForType(const QString& name);
    // The name's extension as written ("" when none).
    static QString pathExtension(const QString& name);

    // A single path component that is safe to use in our folders: not empty, not "." or "..",
    // no "/", "\\", NUL or other control characters, at most 255 bytes in UTF-8.
    static bool isSafeFileName(const QString& name);
    // mediaDirectoryURL()/name for a safe name, else none. Writers write exactly here.
    std::optional<QString> mediaFilePath(const QString& name) const;
    // proxiesDirectoryURL()/name for a safe name, else none.
    std::optional<QString> proxyFilePath(const QString& name) const;

    // The file to send or show for a name: an existing proxy, a proxy made now, or the source
    // when none can be made. Never fails; the result need not exist. Awaited on the main thread;
    // the conversion itself runs on worker threads.
    //
    // A proxy stands for its source only while it was made from the file as it is now: one older
    // than the source's last change (a file put in place under the name, by an upload say) is
    // made again, a request for a proxy being made waits for it, and a proxy whose source changed
    // while it was being made is made once more.
    QCoro::Task<QString> proxyURL(QString name);
    // The same for callers without a coroutine (a server thread, say): callable from any thread,
    // never blocks on the conversion; the future always ends with a path.
    QFuture<QString> requestProxy(const QString& name);
    // Makes every missing proxy of the media folder, one file after another, reporting
    // (done, total) after the first file, every fifth one and the last. Once cancelled it stops
    // before the next file; the file under way is finished. Awaited on the main thread, which it
    // leaves free: the listing, each file's checks and the conversions all run on workers.
    QCoro::Task<void> generateMissingProxies(std::function<void(int, int)> progress,
                                             CancellationToken cancellation = {});

    // The makers behind proxyURL. Blocking; meant for worker threads. Each writes the
    // destination under a temporary name and renames it when complete, so no reader ever sees
    // half a file, and a failure leaves nothing behind. True when the destination was written.
    //
    // A JPEG (quality 70) of the frame at 1 s, or of the first frame when the video is shorter,
    // upright and at most 1200 pixels a side.
    static bool makeVideoPoster(const QString& source, const QString& destination);
    // An H.264/AAC MPEG-4 fitted inside 1280 × 720 (never enlarged), upright, with fast start.
    static bool exportVideoProxy(const QString& source, const QString& destination,
                                 const CancellationToken& cancellation = {});
    // A JPEG (quality 70) of an image or a PDF's first page, at most 1200 pixels a side, never
    // enlarged, orientation applied; transparency lands on white. Once cancelled, the decode stops
    // where it is and nothing is written.
    static bool makeImageProxy(const QString& source, const QString& destination,
                               const CancellationToken& cancellation = {});
    // A byte copy (animated images are served as they are).
    static bool copyProxy(const QString& source, const QString& destination);

    // The source of `name` was written anew: the proxies that stood for the old file (every
    // "<base>_proxy.*" of its base name) go, so nothing serves them again. A proxy being made
    // now finds the change itself. Any thread.
    void dropProxiesOf(const QString& name);

    static constexpr int proxyMaxSide = 1200;
    static constexpr int proxyJpegQuality = 70;

    // How many conversions have been started since launch; requests that joined a conversion
    // already under way for the same proxy do not count.
    quint64 conversionsStarted() const;
    // Waits until every conversion started so far has ended and each request has its answer;
    // false on time-out.
    bool waitForConversions(int timeoutMs = -1);

    ~LocalMediaManager();

private:
    LocalMediaManager();

    enum class ProxyKind { copy, poster, video, image };
    struct Waiter;
    QFuture<QString> joinConversion(const QString& destination, const QString& source, ProxyKind kind);
    // The conversion under way for a destination, joined, when there is one. With m_mutex held.
    std::optional<QFuture<QString>> joinRunning(const QString& destination, const QString& fallback);
    static bool make(ProxyKind kind, const QString& source, const QString& destination,
                     const CancellationToken& shutdown);
    void finishConversion(const QString& destination, bool made);

    QThreadPool m_pool;
    CancellationToken m_shutdown;
    mutable QMutex m_mutex;
    // Conversions under way, by destination path, with the requests waiting for each.
    QHash<QString, std::vector<std::shared_ptr<Waiter>>> m_pending;
    quint64 m_conversionsStarted = 0;
};
