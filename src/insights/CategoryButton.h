#pragma once

#include "editor/PromptCategory.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>

class QVariantAnimation;

// A card of the topic picker that stands for one prompt category, shown only by its picture.
// Hovering the card lifts it (scale 1.08), brightens its coloured glow and thickens its border,
// with a short spring; leaving undoes the three together.
class CategoryButton : public QAbstractButton {
    Q_OBJECT
public:
    CategoryButton(PromptCategory category, const QColor& color, QWidget* parent = nullptr);

    PromptCategory category() const { return m_category; }
    QColor color() const { return m_color; }
    bool isHovering() const { return m_isHovering; }
    // 0 = at rest, 1 = fully lifted; follows isHovering with the spring.
    qreal hoverAmount() const { return m_hover; }
    // How far the card has come in (0 = gone, 1 = in place); set by the picker.
    void setAppearance(qreal amount);
    // The card's own rectangle, unscaled, in widget coordinates (the widget leaves room around
    // it for the lift and the glow).
    QRectF cardRect() const;
    // The widget size that holds the card, its lift and its glow.
    static QSize widgetSize();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    PromptCategory m_category;
    QColor m_color;
    QImage m_picture;
    bool m_isHovering = false;
    qreal m_hover = 0;
    qreal m_appearance = 1;
    QVariantAnimation* m_hoverAnimation;
};
