#pragma once

#include "platform/LatestOnly.h"

#include <QImage>
#include <QWidget>

// The 48-point square photo of the mood review's day strip, read and decoded on a worker after
// the name is given. It keeps what it shows until a newer load brings an image: a missing or
// undecodable file leaves the placeholder (or the earlier picture). A load whose file name the
// view no longer shows is dropped, and nothing reaches the view after it is gone.
class AsyncThumbnailView : public QWidget {
    Q_OBJECT
public:
    explicit AsyncThumbnailView(QWidget* parent = nullptr);

    QString filename() const { return m_filename; }
    void setFilename(const QString& filename);
    // The picture shown; null while the placeholder shows.
    QImage thumbnail() const { return m_thumbnail; }

    QSize sizeHint() const override { return QSize(side, side); }

signals:
    // A load finished (with or without an image).
    void loadFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int side = 48;
    QString m_filename;
    QImage m_thumbnail;
    LatestOnly m_latest;
};
