#pragma once

#include "platform/LatestOnly.h"

#include <QImage>
#include <QWidget>

// The 48-point square photo of the mood review's day strip, read and decoded on a worker after
// the name is given. It keeps what it shows while a newer load runs (no flash of the
// placeholder between two photos); a missing or undecodable file then shows the placeholder,
// never the earlier picture. A load whose file name the view no longer shows is dropped, and
// nothing reaches the view after it is gone.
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
    void showImage(const QImage& image);
    static constexpr int side = 48;
    QString m_filename;
    QImage m_thumbnail;
    LatestOnly m_latest;
};
