#pragma once

#include <QImage>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class Attachment;
class FittedImageView;
class PlayableGIFView;
class QToolButton;

// A still photo over the whole editor on a dark backdrop, with a delete and a close button.
// Escape, the close button and a click on the backdrop close it.
class MediaViewerOverlay : public QWidget {
    Q_OBJECT
public:
    MediaViewerOverlay(const QImage& image, std::function<void()> onClose, std::function<void()> onDelete,
                       QWidget* parent = nullptr);

    FittedImageView* imageView() const { return m_image; }
    QToolButton* deleteButton() const { return m_delete; }
    QToolButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> m_onClose;
    FittedImageView* m_image;
    QToolButton* m_delete;
    QToolButton* m_close;
};

// The full-size viewer of one photo or animated image of the entry being edited, laid over the
// editor (it follows its parent's size). It shows, depending on the attachment, the animated
// image with its play badge, the still photo, or a spinner while the photo decodes.
//
// The still photo is decoded on a worker, at most maxSide pixels a side. A file that is missing,
// unreadable or not an image closes the viewer through onClose. A decode that ends after the
// viewer has gone is dropped.
class MediaViewerOverlayWrapper : public QWidget {
    Q_OBJECT
public:
    enum class Layer { loading, animated, still };

    static constexpr int maxSide = 4096;

    MediaViewerOverlayWrapper(const std::shared_ptr<Attachment>& attachment, std::function<void()> onClose,
                              std::function<void()> onDelete, QWidget* parent = nullptr);

    // True when the name ends in ".gif" (any case) or the record's kind is "gif".
    static bool isGIF(const QString& filename, const QString& typeRaw);

    QUuid attachmentID() const { return m_attachmentID; }
    Layer layer() const { return m_layer; }
    MediaViewerOverlay* stillOverlay() const { return m_still; }
    PlayableGIFView* gifView() const { return m_gif; }
    QToolButton* deleteButton() const;
    QToolButton* closeButton() const;

signals:
    void layerChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadMedia(const QString& filename, const QString& typeRaw);
    void showStill(const QImage& image);
    void showAnimated(const QString& path);
    void setLayer(Layer layer, QWidget* content);

    QUuid m_attachmentID;
    std::function<void()> m_onClose;
    std::function<void()> m_onDelete;
    Layer m_layer = Layer::loading;
    QWidget* m_content = nullptr;
    MediaViewerOverlay* m_still = nullptr;
    PlayableGIFView* m_gif = nullptr;
    QToolButton* m_gifDelete = nullptr;
    QToolButton* m_gifClose = nullptr;
};
