#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

// A picture drawn as large as it fits in the widget, its shape kept, centred; optionally with
// rounded corners and a soft shadow (an animation shows its frames through setImage), never
// enlarging past `maximumImageSize`.
class FittedImageView : public QWidget {
    Q_OBJECT
public:
    explicit FittedImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }

    void setCornerRadius(qreal radius);
    // Shadow colour (transparent: none), blur radius and offset.
    void setShadow(const QColor& color, qreal radius, QPointF offset = {});
    void setMaximumImageSize(QSize size);
    // Space kept free on every edge.
    void setPadding(int padding);

    // Where the picture is drawn now.
    QRectF imageRect() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize contentSize() const;

    QImage m_image;
    QPixmap m_pixmap; // m_image for the screen, made once per image
    qreal m_cornerRadius = 0;
    QColor m_shadowColor = Qt::transparent;
    qreal m_shadowRadius = 0;
    QPointF m_shadowOffset;
    QSize m_maximum{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    int m_padding = 0;
};
