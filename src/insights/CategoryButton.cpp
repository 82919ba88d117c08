/*
 * Draws a prompt category as a picture card that springs up under the pointer. Mouse events are
 * tested against the card's rectangle, not the larger widget, and set a hover target; the
 * animation moves m_hover towards it and asks for a repaint. paintEvent derives the scale, glow
 * and border from that one value, and combines it with the appearance amount for size and opacity.
 */
#include "insights/CategoryButton.h"

#include "insights/FortunixScenery.h"
#include "platform/Motion.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr qreal cardWidth = 140;
constexpr qreal cornerRadius = 12;
// Room around the card for its lift (8 %) and its widest glow.
constexpr int margin = 40;
// The hover spring: response 0.3 s, damping fraction 0.6; settled after about 0.55 s.
constexpr Motion::Spring hoverSpring{0.3, 0.6, 550};

QString pictureName(PromptCategory category) {
    switch (category) {
    case PromptCategory::wouldYouRather:
        return QStringLiteral("WouldYouRather");
    case PromptCategory::morning:
        return QStringLiteral("Morning");
    case PromptCategory::creative:
        return QStringLiteral("Creative");
    case PromptCategory::reflective:
        return QStringLiteral("Reflective");
    }
    return QString();
}

// The aspect ratio is width over height, so a ratio of 0.7 would make the card 200 high.
qreal cardHeight(PromptCategory category) {
    return cardWidth / FortunixScenery::aspectRatio(pictureName(category));
}

} // namespace

CategoryButton::CategoryButton(PromptCategory category, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), m_category(category), m_color(color),
      m_hoverAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("categoryButton_") + pictureName(category));
    setAccessibleName(category.rawValue());
    setToolTip(category.rawValue());
    setCursor(Qt::PointingHandCursor);
    // Without tracking, Qt sends move events only while a button is pressed, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(widgetSize());
    m_hoverAnimation->setEasingCurve(Motion::springCurve<hoverSpring>());
    m_hoverAnimation->setDuration(hoverSpring.milliseconds);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hover = value.toReal();
        update();
    });
}

QSize CategoryButton::widgetSize() {
    // Every picture is a card of the same shape.
    return QSize(int(cardWidth) + 2 * margin, int(cardHeight(PromptCategory::morning)) + 2 * margin);
}

QRectF CategoryButton::cardRect() const {
    const qreal height = cardHeight(m_category);
    return QRectF((width() - cardWidth) / 2, (this->height() - height) / 2, cardWidth, height);
}

// The amount is stored unclamped: paintEvent limits it for the opacity, while the scale follows it
// as given.
void CategoryButton::setAppearance(qreal amount) {
    if (qFuzzyCompare(amount, m_appearance))
        return;
    m_appearance = amount;
    update();
}

// Keeps clicks in the empty margin from pressing the button. The rectangle is the unscaled one, so
// the target does not shift during the lift.
bool CategoryButton::hitButton(const QPoint& pos) const {
    return cardRect().contains(pos);
}

void CategoryButton::mouseMoveEvent(QMouseEvent* event) {
    setHovering(cardRect().contains(event->position()));
    QAbstractButton::mouseMoveEvent(event);
}

// A pointer that leaves the widget quickly may send no last move outside the card, so leaving must
// end the hover too.
void CategoryButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void CategoryButton::setHovering(bool hovering) {
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    m_hoverAnimation->stop();
    // Starts from the current value, so a card left at 0.6 sinks from 0.6 without a jump.
    m_hoverAnimation->setStartValue(m_hover);
    m_hoverAnimation->setEndValue(hovering ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void CategoryButton::paintEvent(QPaintEvent*) {
    if (m_appearance <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal dpr = devicePixelRatioF();
    const QRectF card = cardRect();
    if (m_picture.isNull())
        m_picture = FortunixScenery::picture(pictureName(m_category), (card.size() * dpr).toSize());

    // The spring can overshoot its ends; a little of that is let through for the bounce.
    const qreal h = std::clamp(m_hover, -0.2, 1.2);
    painter.setOpacity(std::clamp(m_appearance, 0.0, 1.0));
    painter.translate(card.center());
    // A settled card goes from 1 to 1.08 when lifted; one coming in grows from 0.8 to full size.
    // The translations around it keep the centre fixed.
    const qreal scale = (1 + 0.08 * h) * (0.8 + 0.2 * m_appearance);
    painter.scale(scale, scale);
    painter.translate(-card.center());

    // The glow: the colour at 0.4 with radius 10 at rest, 0.9 with radius 25 when lifted.
    static QHash<QString, QImage> glows;
    // The cache is shared by all cards, whose common shape is why the key leaves size out. A later
    // insert may move the images, so the reference is used before the next call.
    const auto glowFor = [&](int radius) -> const QImage& {
        const QString key = QStringLiteral("%1-%2-%3").arg(m_color.name()).arg(radius).arg(dpr);
        auto found = glows.find(key);
        if (found == glows.end())
            found = glows.insert(
                key, FortunixScenery::roundedGlow(card.size(), cornerRadius, m_color, radius, dpr));
        return *found;
    };
    const qreal baseOpacity = painter.opacity();
    // The two glows cross-fade: h = 0.5 gives weights 0.2 and 0.45. At h = 1.2 the first is -0.08
    // and skipped, and the second, 1.08, is capped at 1 below.
    for (const auto& [radius, weight] : {std::pair(10, 0.4 * (1 - h)), std::pair(25, 0.9 * h)}) {
        if (weight <= 0.01)
            continue;
        const QImage& image = glowFor(radius);
        painter.setOpacity(baseOpacity * std::min(1.0, weight));
        painter.drawImage(
            QRectF(card.topLeft() - QPointF(radius, radius), card.size() + QSizeF(2 * radius, 2 * radius)),
            image);
    }
    painter.setOpacity(baseOpacity);

    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    // The clip is undone before the border is drawn, or the outer half of its stroke would be cut
    // off.
    painter.save();
    painter.setClipPath(shape);
    painter.drawImage(card, m_picture);
    painter.restore();
    QColor border = m_color;
    border.setAlphaF(std::clamp(0.3 + 0.5 * h, 0.0, 1.0));
    painter.setPen(QPen(border, 1 + 2 * std::clamp(h, 0.0, 1.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}
