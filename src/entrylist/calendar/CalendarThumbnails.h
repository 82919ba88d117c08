#pragma once

#include "entrylist/EntryListDTO.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

// The pictures of the calendar's day cells, through the shared thumbnail path: the shared cache
// by attachment id; on a miss, after a pause of 150 ms (cells scrolled past quickly ask for
// nothing), the attachment's JPEG proxy from the media store, decoded on the shared decode
// queue and put into the shared cache. Failures are silent: the cell keeps its placeholder.
class CalendarThumbnails : public QObject {
    Q_OBJECT
public:
    explicit CalendarThumbnails(QObject* parent = nullptr);

    static constexpr int loadDelayMs = 150;

    // The row's picture when the cache has it; otherwise starts loading it (once) and returns
    // none. Rows without an attachment id or file name give none and load nothing.
    std::optional<QImage> image(const EntryListDTO& row);

    // The proxy file a thumbnail is read from: the name without its extension and without any
    // "_proxy", then "_proxy.jpeg" ("a_proxy_b.jpg" asks for "a_b_proxy.jpeg").
    static QString proxyName(const QString& filename);

    // Pictures that failed to load are asked for again (the calendar was shown anew).
    void forgetFailures() { m_failed.clear(); }

signals:
    // A picture arrived in the cache.
    void thumbnailLoaded(const QUuid& attachmentID);

private:
    void load(const QUuid& attachmentID, const QString& filename);

    QSet<QUuid> m_loading;
    QSet<QUuid> m_failed;
};
