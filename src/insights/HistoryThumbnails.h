#pragma once

#include "insights/HistoryDTO.h"
#include "platform/DelayTimer.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

// The pictures of the history cards, through the shared thumbnail path: the shared cache by
// attachment id; on a miss, after a pause of 100 ms (cards scrolled past within it read
// nothing), the importer's ready-made "thumb_" file beside the media when there is one, else
// the media file itself (a video's frame at 0.5 s), decoded on the shared decode queue and put
// into the shared cache. Failures are silent: the card keeps its colour wash.
//
// A ready-made thumbnail that exists but is empty or cannot be decoded gives no picture; the
// media file is then not tried. A ready-made thumbnail older than the media file's last change
// (written anew since) is passed over. A picture is cached only while its file is as it was when
// it was read; a file written anew (AppEvents::mediaFileReplaced) is shown again. Every name is
// resolved inside the media folder.
class HistoryThumbnails : public QObject {
    Q_OBJECT
public:
    explicit HistoryThumbnails(QObject* parent = nullptr);

    static constexpr int loadDelayMs = 100;

    // Asked at the end of the pause: whether a card still on screen shows the attachment. A
    // load no card wants any more is dropped before any disk access.
    void setIsWanted(std::function<bool(const QUuid&)> isWanted) { m_isWanted = std::move(isWanted); }

    // The cached picture; on a miss, starts loading it (once per request) and returns none.
    // Records without an attachment id or file name give none and load nothing.
    std::optional<QImage> image(const HistoryDTO& record);

    // The name of the importer's ready-made thumbnail of a media file.
    static QString readyMadeName(const QString& filename) { return QStringLiteral("thumb_") + filename; }

signals:
    // A picture arrived in the shared cache.
    void thumbnailLoaded(const QUuid& attachmentID);

private:
    struct Pending {
        QString filename;
        bool isVideo = false;
    };
    void startDueLoads();
    void load(const QUuid& attachmentID, const Pending& pending);

    std::function<bool(const QUuid&)> m_isWanted;
    QHash<QUuid, Pending> m_waiting; // in their pause
    QSet<QUuid> m_loading;           // on the decode queue
    QSet<QUuid> m_failed;            // not tried again while this loader lives
    QSet<QUuid> m_outdated;          // on the decode queue, of a file written anew since
    QHash<QUuid, int> m_restarts;    // loads asked again because their file changed
    DelayTimer m_pause;
};
