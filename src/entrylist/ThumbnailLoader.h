#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// Fills the thumbnails of one view (the entry table, the media grid, a thumbnail widget) from
// the shared thumbnail cache, loading the missing ones:
//
// 1. A cached picture is handed out at once.
// 2. A missing one is waited for 150 ms first; a view that no longer shows the attachment by
//    then (a row scrolled past) costs nothing more.
// 3. The media store is asked for the attachment's JPEG proxy (made on a worker when missing);
//    when the view has let the attachment go meanwhile, the load stops here.
// 4. The file is decoded on the shared decode queue, read only as far as the decoder asks (a
//    decode that fails, or would need too much memory, gives no picture; a file that failed is
//    not read again during the run, by this view or any other). From here on the load always ends: a decoded
//    picture goes into the cache under its own attachment id and the view is told, so it shows the picture
//    wherever it still shows that attachment.
//
// A picture goes into the cache only while its file is as it was when the decode began; a file
// changed meanwhile starts the load over. When a media file is written anew (AppEvents::
// mediaFileReplaced), the attachments it stands for are shown again, and tried again if they had
// no picture.
//
// The view says what it shows through the probe it gives; the probe is asked on the main
// thread. Main thread only.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int waitMs = 150;

    using VisibilityProbe = std::function<bool(const QUuid& attachmentID)>;

    explicit ThumbnailLoader(VisibilityProbe isShown, QObject* parent = nullptr);

    // The cached picture of an attachment, or none; on a miss a load starts unless one is under
    // way or the attachment failed before. Without an id or a file name nothing is loaded.
    std::optional<QImage> thumbnail(const std::optional<QUuid>& attachmentID,
                                    const std::optional<QString>& filename);
    // Has each decode also make, on its worker, the rounded thumbnail the view paints: a square of
    // `side` points with corners of `radius`, at the pixel ratio `ratio()` gives when the decode
    // starts. The first paint of a picture then copies an image instead of scaling the picture.
    void prepareRoundedThumbnails(qreal side, qreal radius, std::function<qreal()> ratio);
    // Lets attachments whose picture could not be made be tried again.
    void forgetFailures() { m_failed.clear(); }

    // The proxy a thumbnail is read from: the file name without its extension and without every
    // "_proxy", then "_proxy.jpeg" ("a_proxy_b.jpg" → "a_b_proxy.jpeg").
    static QString thumbnailProxyName(const QString& filename);

    // For tests: how many loads asked the media store for a file, and how many decodes ran.
    int proxyRequestCount() const { return m_proxyRequests; }
    int decodeCount() const { return m_decodes; }
    bool isLoading(const QUuid& attachmentID) const { return m_pending.contains(attachmentID); }

signals:
    // A picture was decoded and cached (main thread).
    void thumbnailReady(const QUuid& attachmentID);
    // A load ended without a picture.
    void thumbnailFailed(const QUuid& attachmentID);

private:
    void afterWait(const QUuid& attachmentID);
    void whenProxyReady(QFuture<QString> proxy, const QUuid& attachmentID, bool mayAskForSource);
    void afterProxy(const QUuid& attachmentID, const QString& path, bool mayAskForSource);
    void madeFromChangedFile(const QUuid& attachmentID);
    void finished(const QUuid& attachmentID, bool decoded);

    VisibilityProbe m_isShown;
    qreal m_roundedSide = 0;
    qreal m_roundedRadius = 0;
    std::function<qreal()> m_roundedRatio;
    QHash<QUuid, QString> m_pending; // attachment → file name, while its load runs
    QSet<QUuid> m_failed;
    static constexpr int maxRestarts = 3;
    QHash<QUuid, int> m_restarts; // loads started over because their file changed while read
    int m_proxyRequests = 0;
    int m_decodes = 0;
};
