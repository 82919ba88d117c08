/*
 * Builds a fixed-size dialog with a painted icon, two link buttons and a footer, and runs its
 * animations. The animations don't draw: each value change is stored in a widget, which repaints
 * itself from the stored number. A click on a link button runs its callback, which hands an
 * address to AboutView::open() and from there to a replaceable opener. Presses on the icon are
 * counted, and the fifth starts a spin and, the first time, a message and a glow. Timers bring the
 * icon back to its resting scale and angle.
 */
#include "window/AboutView.h"

#include "platform/SymbolIcon.h"
#include "window/ProjectLinks.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor purple(175, 82, 222);

// Works on its own copy, so the caller's colour keeps its alpha.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Blends linearly per channel, alpha included: t = 0 gives a, 1 gives b, and a red of 0.2 against
// 0.6 at t = 0.5 gives 0.4. Keep t within 0..1, or a channel can leave the range fromRgbF()
// accepts; the hover painting caps its value for this reason.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QLabel* textLabel(const QString& text, QWidget* parent, qreal pointSize, QFont::Weight weight,
                  const QColor& color) {
    auto* label = new QLabel(parent);
    // Set before the text, so that QLabel never guesses whether the text is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

// The action hangs on clicked, so a key press that activates the button runs it as well as the
// mouse. It must hold a callable, because calling an empty std::function throws.
AboutLinkButton::AboutLinkButton(const QString& icon, const QString& title, const QColor& color,
                                 std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_color(color) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_hover.setDuration(250);
    m_hover.setEasingCurve(QEasingCurve::OutBack);
    // Start and end are both 0 until the first hover, so the button paints in its resting state.
    m_hover.setStartValue(0.0);
    m_hover.setEndValue(0.0);
    connect(&m_hover, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// The last 4 pixels are the 2 pixel insets above and below the body in paintEvent(), which leaves
// the text 24 pixels of padding in all: a font 17 pixels high gives a height of 45.
QSize AboutLinkButton::sizeHint() const {
    return QSize(300, fontMetrics().height() + 24 + 4);
}

void AboutLinkButton::setHovering(bool hovering) {
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    // Read before the new start and end values are set, so a change of direction goes on from what
    // is on screen: leaving at 0.6 runs from 0.6 to 0, without a jump to 1 first.
    const qreal current = m_hover.currentValue().isValid() ? m_hover.currentValue().toReal() : 0.0;
    m_hover.stop();
    m_hover.setStartValue(current);
    m_hover.setEndValue(hovering ? 1.0 : 0.0);
    m_hover.start();
}

void AboutLinkButton::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void AboutLinkButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void AboutLinkButton::paintEvent(QPaintEvent*) {
    // OutBack overshoots its target, so the value can pass 1 on entering and fall below 0 on
    // leaving. The overshoot up to 1.2 is kept for the scale, which gives the small bounce.
    const qreal t =
        qBound(0.0, m_hover.currentValue().isValid() ? m_hover.currentValue().toReal() : 0.0, 1.2);
    // Colours use a value capped at 1: beyond that the outline's alpha, 0.3 * (1 - fill), would be
    // negative.
    const qreal fill = qMin(t, 1.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal scale = 1.0 + 0.02 * t;
    // Moves the origin to the centre for the scaling and back again, so the button grows evenly on
    // each side instead of away from its top left corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const QColor ink = palette().color(QPalette::WindowText);
    // The inset leaves room to grow: in a button 300 wide the body is 294, and at scale 1.02 its
    // half width goes from 147 to 149.9, still inside the widget.
    const QRectF body = QRectF(rect()).adjusted(3, 2, -3, -2);
    painter.setPen(QPen(withAlpha(m_color, 0.3 * (1 - fill)), 1));
    painter.setBrush(mix(withAlpha(ink, 0.07), m_color, fill));
    painter.drawRoundedRect(body, 10, 10);
    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(m_color, 0.8), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), 9, 9);
    }

    const QColor white = Qt::white;
    const QRectF inner = body.adjusted(16, 0, -16, 0);
    painter.drawPixmap(QRectF(inner.left() + 2, body.center().y() - 9, 18, 18).toRect(),
                       SymbolIcon::pixmap(m_icon, 18, mix(m_color, white, fill), devicePixelRatioF()));
    QFont titleFont = font();
    titleFont.setPointSizeF(10.5);
    titleFont.setWeight(QFont::Medium);
    painter.setFont(titleFont);
    painter.setPen(mix(ink, white, fill));
    // Leaves 36 pixels on the left for the symbol and 24 on the right for the arrow. The text is
    // not elided, so a long title would be cut at that edge.
    painter.drawText(inner.adjusted(36, 0, -24, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    painter.drawPixmap(QRectF(inner.right() - 12, body.center().y() - 6, 12, 12).toRect(),
                       SymbolIcon::pixmap(QStringLiteral("arrow.up.right"), 12,
                                          mix(withAlpha(ink, 0.5), withAlpha(white, 0.7), fill),
                                          devicePixelRatioF()));
}

AboutIconView::AboutIconView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutIcon"));
    setFixedSize(130, 130);
    setCursor(Qt::PointingHandCursor);
}

void AboutIconView::setScale(qreal scale) {
    m_scale = scale;
    update();
}

void AboutIconView::setRotation(qreal degrees) {
    m_rotation = degrees;
    update();
}

// Reacts to the press and not the release, so quick taps count at once.
void AboutIconView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit tapped();
}

void AboutIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With the origin in the middle of the widget, rotation and scaling keep the icon's centre in
    // place; that is why the frame runs from -50 to 50.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_rotation);
    painter.scale(m_scale, m_scale);
    const QRectF frame(-50, -50, 100, 100);
    // Soft shadow: a few widening, fading rounded rectangles below the icon.
    painter.setPen(Qt::NoPen);
    // The layers overlap, so the shadow is darkest where all six lie on each other and fades
    // outwards. The widest reaches 50 + 5 + 5 = 60 below the centre, within the 65 the widget has
    // at rest.
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(frame.translated(0, 5).adjusted(-i, -i + 2, i, i), 24 + i, 24 + i);
    }
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = SymbolIcon::applicationIcon();
    painter.drawPixmap(frame.toRect(), icon.pixmap(QSize(100, 100), devicePixelRatioF()));
}

// Size comes first, because the close button and the footer are placed by hand from width() and
// height(). The icon and message must exist before the animation connections at the end can drive
// them.
AboutView::AboutView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutView"));
    setWindowTitle(QStringLiteral("About Quillnest"));
    setFixedSize(380, 520);
    m_openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    const QColor text = palette().color(QPalette::WindowText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 40, 0, 64);
    layout->setSpacing(24);
    layout->addStretch(1);

    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    m_icon = new AboutIconView(this);
    header->addWidget(m_icon, 0, Qt::AlignHCenter);
    auto* name = textLabel(QStringLiteral("Quillnest"), this, 21, QFont::Black, text);
    name->setObjectName(QStringLiteral("aboutName"));
    header->addWidget(name);
    auto* version =
        textLabel(QStringLiteral("Version 2.0.5"), this, 9.5, QFont::Medium, withAlpha(text, 0.6));
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setStyleSheet(QStringLiteral("QLabel { background: rgba(128,128,128,0.15); border-radius: 9px; "
                                          "padding: 3px 10px; }"));
    header->addWidget(version, 0, Qt::AlignHCenter);
    layout->addLayout(header);

    m_message =
        textLabel(QStringLiteral("🔮 Fortunix says: You found the secret!"), this, 10.5, QFont::Bold, purple);
    m_message->setObjectName(QStringLiteral("easterEggMessage"));
    m_message->setContentsMargins(0, 4, 0, 4);
    // Stays hidden, and takes no room in the layout, until handleIconTap() shows it.
    m_message->setVisible(false);
    layout->addWidget(m_message);

    auto* links = new QVBoxLayout;
    links->setSpacing(12);
    links->setContentsMargins(40, 0, 40, 0);
    // The callbacks go through open(), which reads m_openURL at the time of the click, so an
    // opener set after construction is used too.
    links->addWidget(new AboutLinkButton(
        QStringLiteral("globe"), QStringLiteral("Visit Website"), QColor(0, 122, 255),
        [this] { open(ProjectLinks::websiteURL()); }, this));
    links->addWidget(new AboutLinkButton(
        QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("Follow on Socials"),
        QColor(88, 86, 214), [this] { open(ProjectLinks::socialURL()); }, this));
    layout->addLayout(links);
    layout->addStretch(1);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("aboutCloseButton"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), withAlpha(text, 0.35)));
    close->setIconSize(QSize(20, 20));
    // Placed outside the layout, 16 pixels from the top and right edges: x = 380 - 16 - 26 = 338.
    close->move(width() - 16 - 26, 16);
    close->resize(26, 26);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);

    auto* footer = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(20, 0, 20, 0);
    footerLayout->setSpacing(4);
    footerLayout->addWidget(
        textLabel(QStringLiteral("A quiet place for your days, kept on your own machine."), footer, 8.5,
                  QFont::Normal, withAlpha(text, 0.6)));
    footerLayout->addWidget(textLabel(
        QStringLiteral("© %1 %2").arg(QDate::currentDate().year()).arg(ProjectLinks::developerName()), footer,
        7.5, QFont::Normal, withAlpha(text, 0.4)));
    auto* mapCredit = textLabel(QStringLiteral("Map data: Natural Earth (public domain)"), footer, 7.5,
                                QFont::Normal, withAlpha(text, 0.4));
    mapCredit->setObjectName(QStringLiteral("aboutMapCredit"));
    footerLayout->addWidget(mapCredit);
    // The place names come from GeoNames, whose licence asks for this credit.
    auto* placeCredit = textLabel(QStringLiteral("Place names: GeoNames (geonames.org), CC BY 4.0"), footer,
                                  7.5, QFont::Normal, withAlpha(text, 0.4));
    placeCredit->setObjectName(QStringLiteral("aboutPlaceCredit"));
    footerLayout->addWidget(placeCredit);
    // Also outside the layout: 72 pixels high and 24 above the lower edge, so it starts at 520 -
    // 24 - 72 = 424.
    footer->setGeometry(0, height() - 24 - 72, width(), 72);

    connect(m_icon, &AboutIconView::tapped, this, &AboutView::handleIconTap);
    connect(&m_scaleAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_icon->setScale(value.toReal()); });
    connect(&m_rotationAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_icon->setRotation(value.toReal()); });
    // The glow is painted by the dialog itself, so each step repaints the whole sheet.
    connect(&m_glowAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_glow = value.toReal();
        update();
    });
}

// Drops an address that fails strict parsing or has no scheme. A bare host name parses as a valid
// relative URL, so the validity test alone would let it through.
void AboutView::open(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    m_openURL(url);
}

void AboutView::animateScale(qreal to, int durationMs, QEasingCurve curve) {
    // Taken before anything is changed, so a new animation picks up where the last one was
    // interrupted. Before the first run there is no current value, and the icon's resting scale of
    // 1 is used.
    const QVariant from = m_scaleAnimation.currentValue();
    m_scaleAnimation.stop();
    m_scaleAnimation.setStartValue(from.isValid() ? from.toReal() : 1.0);
    m_scaleAnimation.setEndValue(to);
    m_scaleAnimation.setDuration(durationMs);
    m_scaleAnimation.setEasingCurve(curve);
    m_scaleAnimation.start();
}

// m_iconScale and m_iconRotation take their target values at once, while the animations move the
// drawn icon there over time. Each tap shrinks the icon and lets it spring back; the code after
// the count check runs on the fifth.
void AboutView::handleIconTap() {
    ++m_iconTapCount;
    m_iconScale = 0.9;
    animateScale(0.9, 120, QEasingCurve::OutQuad);
    QPointer<AboutView> self(this);
    // Fires 20 ms before the shrinking ends, when OutQuad has already reached about 0.903, so the
    // spring back starts from there.
    QTimer::singleShot(100, this, [self] {
        if (!self)
            return;
        self->m_iconScale = 1.0;
        self->animateScale(1.0, 350, QEasingCurve::OutBack);
    });
    if (m_iconTapCount != 5)
        return;

    // Read before the flag is set: a later round of five taps spins the icon again but does not
    // replay the message and the glow.
    const bool firstReward = !m_showEasterEgg;
    m_showEasterEgg = true;
    m_iconRotation = 360;
    m_rotationAnimation.stop();
    m_rotationAnimation.setStartValue(0.0);
    m_rotationAnimation.setEndValue(360.0);
    m_rotationAnimation.setDuration(600);
    m_rotationAnimation.setEasingCurve(QEasingCurve::OutBack);
    m_rotationAnimation.start();
    if (firstReward) {
        m_message->setVisible(true);
        auto* fade = new QGraphicsOpacityEffect(m_message);
        // The label takes ownership of the effect; the animation is a child of the label and
        // deletes itself when it stops.
        m_message->setGraphicsEffect(fade);
        auto* grow = new QVariantAnimation(m_message);
        grow->setStartValue(0.0);
        grow->setEndValue(1.0);
        grow->setDuration(450);
        grow->setEasingCurve(QEasingCurve::OutBack);
        connect(grow, &QVariantAnimation::valueChanged, fade,
                [fade](const QVariant& v) { fade->setOpacity(qBound(0.0, v.toReal(), 1.0)); });
        grow->start(QAbstractAnimation::DeleteWhenStopped);
        m_glowAnimation.setStartValue(0.0);
        m_glowAnimation.setEndValue(1.0);
        m_glowAnimation.setDuration(500);
        m_glowAnimation.start();
    }
    // Waits as long as the spin lasts. The animation is stopped before the angle is reset, so a
    // late step cannot turn the icon again, and 360 to 0 degrees shows no jump.
    QTimer::singleShot(600, this, [self] {
        if (!self)
            return;
        self->m_iconRotation = 0;
        self->m_rotationAnimation.stop();
        self->m_icon->setRotation(0);
    });
    // Starts the next round of five.
    m_iconTapCount = 0;
}

void AboutView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // The flag stays set, so the glow remains after its fade. Its alpha in the middle is 0.4 *
    // m_glow: 0.2 halfway through and 0.4 at the end.
    if (m_showEasterEgg) {
        QRadialGradient glow(QRectF(rect()).center(), 300);
        glow.setFocalRadius(10);
        glow.setColorAt(0, withAlpha(purple, 0.4 * m_glow));
        glow.setColorAt(1, Qt::transparent);
        painter.fillRect(rect(), glow);
    }
}
