/*
 * Runs a timed scene and paints it from two sets of members: the states (m_showTitle,
 * m_displayedFortune, m_leaving and so on) change at once, and the m_shown… values follow them
 * through animate(). A tick of one of those animations writes its value, calls placeChildren() to
 * move the child buttons, and schedules a repaint, so paintEvent() and placeChildren() have to
 * agree on the same values. after() supplies the pauses between steps: showEvent() starts the
 * entrance, a category click leads to chooseCategory() and half a second later to the reveal, and
 * dismiss() runs the exit before it calls m_onClose. The topic card is painted here, while the
 * button under it is a child widget; topicGroupRects() lays out both.
 */
#include "insights/FortunixView.h"

#include "insights/CategoryButton.h"
#include "insights/FortunixScenery.h"
#include "platform/DelayTimer.h"
#include "platform/Motion.h"
#include "platform/SymbolIcon.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QShortcut>
#include <QVariantAnimation>

namespace {

// The spring of the buttons and the topic card: response 0.6 s, damping fraction 0.7; settled
// after about 0.95 s.
constexpr Motion::Spring cardSpring{0.6, 0.7, 950};

// Builds a fresh font per call. Measuring and drawing go through the same small font functions, so
// a size changed in one of them changes the layout and the painted text together.
QFont serifFont(int pixelSize, QFont::Weight weight) {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont fortuneTitleFont() {
    return serifFont(36, QFont::Black);
}
QFont fortuneSubtitleFont() {
    return serifFont(24, QFont::Bold);
}
QFont topicFont() {
    return serifFont(28, QFont::Medium);
}
QFont writeFont() {
    QFont font;
    font.setPixelSize(22);
    font.setWeight(QFont::Bold);
    return font;
}

const QColor yellow(0xFF, 0xCC, 0x00);

// The categories' places and accents, in the order of the categories.
struct CategoryPlace {
    // x and y are fractions of the view's width and height for the card's centre: 0.26 and 0.35 in
    // a 1000 by 800 view put it at (260, 280).
    PromptCategory category;
    QColor color;
    qreal x;
    qreal y;
};
// The constructor makes one button per entry in this order, and placeChildren() pairs buttons and
// entries by index, so the list must stay fixed once the view exists.
const QList<CategoryPlace>& categoryPlaces() {
    static const QList<CategoryPlace> places{
        {PromptCategory::wouldYouRather, QColor(0x00, 0x7A, 0xFF), 0.26, 0.35},
        {PromptCategory::morning, QColor(0xFF, 0x95, 0x00), 0.20, 0.65},
        {PromptCategory::creative, QColor(0xFF, 0x2D, 0x55), 0.74, 0.35},
        {PromptCategory::reflective, QColor(0x58, 0x56, 0xD6), 0.80, 0.65},
    };
    return places;
}

// A button drawn by the scene: its look is a function of the painter and its rectangle.
class SceneButton : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter&, const QRectF&, bool pressed)>;
    SceneButton(Painter painter, QWidget* parent) : QAbstractButton(parent), m_painter(std::move(painter)) {
        setCursor(Qt::PointingHandCursor);
        // Without focus of its own the button leaves the keyboard focus with the picker, where
        // keyPressEvent() listens for Escape.
        setFocusPolicy(Qt::NoFocus);
    }
    // placeChildren() calls this on every animation tick, so an unchanged opacity returns early
    // and costs no repaint.
    void setOpacity(qreal opacity) {
        if (qFuzzyCompare(opacity, m_opacity))
            return;
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The opacity is set before the look is drawn, so a look that wants its own translucency
        // has to multiply the painter's opacity, as the close button's does, and not replace it.
        painter.setOpacity(std::clamp(m_opacity, 0.0, 1.0));
        m_painter(painter, QRectF(rect()), isDown());
    }

private:
    Painter m_painter;
    qreal m_opacity = 1;
};

// Shared by every picker and read when a step or animation is set up; those already running keep
// the duration they were given.
qreal timeScale = 1;

// Keeps at least 1 ms: a factor of 0.001 turns 500 ms into 0.5, which truncates to 0 and is raised
// to 1.
int scaled(int milliseconds) {
    return std::max(1, int(milliseconds * timeScale));
}

constexpr int closeSymbol = 32;
constexpr int closePadding = 32;

} // namespace

FortunixView::FortunixView(std::function<void()> onClose, std::function<bool(const QString&)> onCreateEntry,
                           QWidget* parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_onCreateEntry(std::move(onCreateEntry)) {
    setObjectName(QStringLiteral("FortunixView"));
    // Qt does not clear the widget before painting, so paintEvent() must cover every pixel; the
    // opaque background it draws first does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    for (const CategoryPlace& place : categoryPlaces()) {
        auto* button = new CategoryButton(place.category, place.color, this);
        // Hidden until placeChildren() finds the cards in use or still fading.
        button->hide();
        connect(button, &QAbstractButton::clicked, this,
                [this, category = place.category] { chooseCategory(category); });
        m_categoryButtons.append(button);
    }

    // The capsule's contents are centred as a group: symbol, a gap of 8, then the text.
    // topicGroupRects() computes the button's size from the same 0.9 symbol factor and gap plus 32
    // of padding at either end, so a change here needs the same change there.
    m_write = new SceneButton(
        [](QPainter& painter, const QRectF& area, bool pressed) {
            QPainterPath capsule;
            capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
            painter.fillPath(capsule, pressed ? yellow.darker(115) : yellow);
            const QFont font = writeFont();
            const QFontMetricsF metrics(font);
            const QString text = tr("Write About This");
            const qreal symbol = metrics.height() * 0.9;
            const qreal total = symbol + 8 + metrics.horizontalAdvance(text);
            const qreal left = area.center().x() - total / 2;
            painter.drawPixmap(QPointF(left, area.center().y() - symbol / 2),
                               SymbolIcon::pixmap(QStringLiteral("square.and.pencil"), int(symbol), Qt::black,
                                                  painter.device()->devicePixelRatioF()));
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRectF(left + symbol + 8, area.top(), total, area.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
        },
        this);
    m_write->setObjectName(QStringLiteral("writeAboutThisButton"));
    // The painter function draws its own string; this sets the button's text property, which
    // paintEvent() does not read.
    m_write->setText(tr("Write About This"));
    m_write->setAccessibleName(tr("Write About This"));
    m_write->hide();
    connect(m_write, &QAbstractButton::clicked, this, [this] {
        // Clicks count only while a topic is on offer and no entry has been made from it.
        if (!m_displayedFortune || m_didCreate || m_leaving)
            return;
        // Set before the callback runs, so that a second click arriving while it is still working
        // is turned away above.
        m_didCreate = true;
        // The callback may close the picker (it outlives the call); a refused entry leaves the
        // topic on offer.
        const QPointer<FortunixView> self(this);
        // With no callback given, the entry counts as made.
        const bool made = !m_onCreateEntry || m_onCreateEntry(*m_displayedFortune);
        if (self && !made)
            m_didCreate = false;
    });

    m_close = new SceneButton(
        [](QPainter& painter, const QRectF& area, bool pressed) {
            // Multiplies the opacity already on the painter, so the pressed and idle looks stay
            // relative to what setOpacity() asked for.
            painter.setOpacity(painter.opacity() * (pressed ? 0.85 : 0.6));
            const QRectF symbol(area.center() - QPointF(closeSymbol / 2.0, closeSymbol / 2.0),
                                QSizeF(closeSymbol, closeSymbol));
            painter.drawPixmap(symbol.topLeft(),
                               SymbolIcon::pixmap(QStringLiteral("xmark.circle.fill"), closeSymbol, Qt::white,
                                                  painter.device()->devicePixelRatioF()));
        },
        this);
    m_close->setObjectName(QStringLiteral("fortunixCloseButton"));
    m_close->setAccessibleName(tr("Close"));
    m_close->setToolTip(tr("Close"));
    connect(m_close, &QAbstractButton::clicked, this, &FortunixView::dismiss);
    // Works while focus is elsewhere in the window. Should this and keyPressEvent() both reach
    // dismiss(), its guard ignores the second call.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &FortunixView::dismiss);
}

FortunixView::~FortunixView() = default;

// Zero and negative factors fall back to the real timing.
void FortunixView::setTimeScale(qreal factor) {
    timeScale = factor > 0 ? factor : 1;
}

void FortunixView::after(int milliseconds, std::function<void()> step) {
    // Bound to the view: a step still pending when the view goes is dropped with it.
    DelayTimer::singleShot(scaled(milliseconds), this, std::move(step));
}

// The order of the tests matters because flags stay set as the scene moves on. m_didChoose is
// still true once the topic shows, and may be true while leaving, so the later phases are tested
// first. It also has to come before m_showButtons, which is false again after a choice and would
// read as entering.
FortunixView::Phase FortunixView::phase() const {
    if (m_leaving)
        return Phase::leaving;
    if (m_displayedFortune)
        return Phase::revealed;
    if (m_didChoose)
        return Phase::revealing;
    return m_showButtons ? Phase::choosing : Phase::entering;
}

void FortunixView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus();
    // The entrance runs once per view; hiding and showing it again only takes the focus back.
    if (!m_didStart) {
        m_didStart = true;
        startEntrance();
    }
}

void FortunixView::keyPressEvent(QKeyEvent* event) {
    // Escape reaches the picker itself when no window shortcut took it (the picker has focus).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Keeps one animation per animated member, keyed by the member's address, and sets it up anew for
// each run. Two animations can therefore not write the same value at once, and a new target
// replaces the old one. The caller starts it.
QVariantAnimation* FortunixView::animation(qreal* value, qreal from, qreal to, int milliseconds,
                                           Curve curve) {
    // A reference into the hash: a first request inserts a null entry, which the assignment below
    // fills in place.
    QVariantAnimation*& running = m_animations[value];
    if (!running) {
        running = new QVariantAnimation(this);
        connect(running, &QVariantAnimation::valueChanged, this, [this, value](const QVariant& v) {
            *value = v.toReal();
            placeChildren();
            update();
        });
    }
    running->stop();
    QEasingCurve easing;
    switch (curve) {
    case Curve::easeOut:
        easing = QEasingCurve(QEasingCurve::OutCubic);
        break;
    case Curve::easeIn:
        easing = QEasingCurve(QEasingCurve::InCubic);
        break;
    case Curve::easeInOut:
        easing = QEasingCurve(QEasingCurve::InOutCubic);
        break;
    case Curve::spring:
        easing = Motion::springCurve<cardSpring>();
        // The spring brings its own settling time, so the duration passed in is ignored; callers
        // pass 0.
        milliseconds = cardSpring.milliseconds;
        break;
    }
    running->setEasingCurve(easing);
    running->setDuration(scaled(milliseconds));
    running->setStartValue(from);
    running->setEndValue(to);
    return running;
}

// Starts from the value as drawn now, so a change of direction midway continues without a jump:
// leaving while the character is still at offset 300 runs from 300 to 800.
void FortunixView::animate(qreal* value, qreal to, int milliseconds, Curve curve) {
    // One is added to both sides because qFuzzyCompare is no use against zero. The shortcut
    // applies only to a value that has had no animation yet; otherwise an earlier run might still
    // be carrying it away from the target, and it has to be redirected.
    if (qFuzzyCompare(*value + 1, to + 1) && !m_animations.value(value)) {
        return;
    }
    animation(value, *value, to, milliseconds, curve)->start();
}

// The title comes in at 1000 ms, while the 1200 ms rise is finishing, and the cards at 1500 ms.
// The states jump to their targets here; the shown values catch up.
void FortunixView::startEntrance() {
    m_fortunixOffset = 0;
    m_fortunixOpacity = 1;
    animate(&m_shownOffset, 0, 1200, Curve::easeOut);
    animate(&m_shownOpacity, 1, 1200, Curve::easeOut);
    after(1000, [this] {
        m_showTitle = true;
        showTitleState();
    });
    after(1500, [this] {
        m_showButtons = true;
        showButtonsState();
    });
}

// Derives the target from the states, so callers change the flags first and then call this. It
// fades in over 800 ms and out over 500.
void FortunixView::showTitleState() {
    const bool shown = m_showTitle && !m_displayedFortune;
    animate(&m_shownTitle, shown ? 1 : 0, shown ? 800 : 500, Curve::easeInOut);
}

void FortunixView::showButtonsState() {
    const bool shown = m_showButtons && !m_displayedFortune;
    if (shown)
        animate(&m_shownButtons, 1, 0, Curve::spring);
    else
        animate(&m_shownButtons, 0, 500, Curve::easeInOut);
    // Enables or disables the cards immediately, without waiting for the first animation tick.
    placeChildren();
}

// m_showButtons is cleared on the first accepted click, so a second card clicked during the pause
// before the reveal fails the test below and cannot draw another topic.
void FortunixView::chooseCategory(PromptCategory category) {
    if (!m_showButtons || m_displayedFortune || m_leaving)
        return;
    const QString topic = category.randomPrompt();
    m_didChoose = true;
    m_showButtons = false;
    m_showTitle = false;
    showButtonsState();
    showTitleState();
    // The pause equals the 500 ms fade of title and cards, so the topic card appears once they are
    // gone.
    after(500, [this, topic] {
        m_displayedFortune = topic;
        // A second copy for drawing: dismiss() resets m_displayedFortune at once, while the card
        // still needs its text as it fades out.
        m_shownTopic = topic;
        animate(&m_shownReveal, 1, 0, Curve::spring);
        animate(&m_shownRays, 1, 1000, Curve::easeInOut);
        startRayRotation();
        showTitleState();
        // Its placeChildren() call also enables the write button, now that m_displayedFortune is
        // set.
        showButtonsState();
    });
}

// Turns the rays without end: 360 degrees in 25 s is 14.4 degrees a second, and the jump from 360
// back to 0 does not show because both are the same angle.
void FortunixView::startRayRotation() {
    if (!m_rotation) {
        m_rotation = new QVariantAnimation(this);
        m_rotation->setStartValue(0.0);
        m_rotation->setEndValue(360.0);
        m_rotation->setDuration(scaled(25000));
        m_rotation->setLoopCount(-1);
        connect(m_rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_shownRotation = value.toReal();
            // The rotation moves no child widget, so a repaint is enough here and placeChildren()
            // is left out.
            update();
        });
    }
    m_rayRotation = 360;
    m_rotation->start();
}

void FortunixView::dismiss() {
    if (m_leaving)
        return;
    // Set first: it makes repeated calls return above, so m_onClose is scheduled once, and it
    // disables the write button in placeChildren() below.
    m_leaving = true;
    m_fortunixOffset = 800;
    m_fortunixOpacity = 0;
    m_showTitle = false;
    m_showButtons = false;
    m_displayedFortune.reset();
    m_rayRotation = 0;
    // Values still at their target and not yet animated are skipped by animate(), so leaving
    // before the title came starts nothing for it.
    animate(&m_shownOffset, 800, 500, Curve::easeIn);
    animate(&m_shownOpacity, 0, 500, Curve::easeIn);
    animate(&m_shownTitle, 0, 500, Curve::easeIn);
    animate(&m_shownButtons, 0, 500, Curve::easeIn);
    animate(&m_shownReveal, 0, 500, Curve::easeIn);
    animate(&m_shownRays, 0, 500, Curve::easeIn);
    placeChildren();
    // The same length as the exit animations, so the owner hears of the closing when the scene has
    // faded.
    after(500, [this] {
        if (m_onClose)
            m_onClose();
    });
}

// Lays out card and button as one group centred at 35 % of the height. With a card 100 high and a
// button 60 high the group is 184; in a view 900 high its centre is at 315, the card's top at 223
// and the button's at 347.
QRectF FortunixView::topicGroupRects(QRectF* card, QRectF* button) const {
    const QFontMetricsF topicMetrics(topicFont());
    // Leaves 60 outside the card and 32 inside it on both sides, so a view 1000 wide wraps the
    // topic at 816; a very narrow view still gets 40.
    const qreal maxText = std::max(40.0, width() - 2 * 60.0 - 2 * 32.0);
    const QRectF text = topicMetrics.boundingRect(QRectF(0, 0, maxText, 100000),
                                                  Qt::AlignHCenter | Qt::TextWordWrap, m_shownTopic);
    const QSizeF cardSize(text.width() + 64, text.height() + 64);
    const QFontMetricsF writeMetrics(writeFont());
    const QSizeF buttonSize(writeMetrics.height() * 0.9 + 8 +
                                writeMetrics.horizontalAdvance(tr("Write About This")) + 64,
                            writeMetrics.height() + 32);
    const qreal groupHeight = cardSize.height() + 24 + buttonSize.height();
    const QPointF centre(0.5 * width(), 0.35 * height());
    const qreal top = centre.y() - groupHeight / 2;
    *card = QRectF(QPointF(centre.x() - cardSize.width() / 2, top), cardSize);
    *button = QRectF(QPointF(centre.x() - buttonSize.width() / 2, top + cardSize.height() + 24), buttonSize);
    return card->united(*button);
}

// Gives the card at full size, before the scaling by m_shownReveal that paintEvent() applies.
QRectF FortunixView::topicCardRect() const {
    if (m_shownTopic.isEmpty() || m_shownReveal <= 0.001)
        return QRectF();
    QRectF card, button;
    topicGroupRects(&card, &button);
    return card;
}

QPointF FortunixView::titleCentre() const {
    return QPointF(0.5 * width(), 0.12 * height());
}

// Brings the child widgets in line with the states and the shown values. It runs on resize, on
// state changes and on animation ticks, so it has to stay cheap and give the same result when
// repeated.
void FortunixView::placeChildren() {
    const bool choosing = m_showButtons && !m_displayedFortune;
    const QSize buttonSize = CategoryButton::widgetSize();
    for (qsizetype i = 0; i < m_categoryButtons.size(); ++i) {
        CategoryButton* button = m_categoryButtons.at(i);
        const CategoryPlace& place = categoryPlaces().at(i);
        const QPoint centre(qRound(place.x * width()), qRound(place.y * height()));
        button->setGeometry(
            QRect(centre - QPoint(buttonSize.width() / 2, buttonSize.height() / 2), buttonSize));
        button->setAppearance(m_shownButtons);
        button->setEnabled(choosing);
        // Disabled cards stay visible until their fade has run, so they can be seen going but not
        // clicked.
        button->setVisible(choosing || m_shownButtons > 0.001);
    }
    if (!m_shownTopic.isEmpty()) {
        QRectF card, write;
        topicGroupRects(&card, &write);
        // The spring runs past 1, while the position and the opacity below stop at 1. In a view
        // 900 high with the button's place at 400, its top is at 900 for reveal 0, at 650 for 0.5
        // and at 400 from 1 on.
        const qreal reveal = std::clamp(m_shownReveal, 0.0, 1.2);
        // The button comes up from the bottom edge as it fades in.
        write.translate(0, (1 - std::min(reveal, 1.0)) * (height() - write.top()));
        m_write->setGeometry(write.toAlignedRect());
        static_cast<SceneButton*>(m_write)->setOpacity(std::min(reveal, 1.0));
        m_write->setEnabled(m_displayedFortune.has_value() && !m_leaving);
        m_write->setVisible(reveal > 0.001);
    }
    // 32 for the symbol plus 32 on either side gives a clickable square of 96 in the top right
    // corner.
    const int closeSide = closeSymbol + 2 * closePadding;
    m_close->setGeometry(width() - closeSide, 0, closeSide, closeSide);
    m_close->raise();
}

void FortunixView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const qreal dpr = devicePixelRatioF();
    // The background: a radial gradient from the middle, drawn once per size.
    m_background = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_RGB32);
    // Set before the painter opens, so the drawing below works in points while the image holds
    // device pixels.
    m_background.setDevicePixelRatio(dpr);
    {
        QPainter painter(&m_background);
        QRadialGradient gradient(QPointF(width() / 2.0, height() / 2.0), 1000);
        gradient.setColorAt(0.05, QColor(0x2A, 0x1B, 0x38));
        gradient.setColorAt(1.0, QColor(0x0D, 0x08, 0x14));
        painter.fillRect(rect(), QColor(0x2A, 0x1B, 0x38));
        painter.fillRect(rect(), gradient);
    }
    // The character, 55 % of the height, and its purple glow.
    const int characterHeight = int(0.55 * height() * dpr);
    // The character depends on the height alone, so a change of width keeps the rendered picture
    // and its glow.
    if (m_character.height() != characterHeight && characterHeight > 0) {
        // The extra pixel makes up for the truncated width, so the height remains the side that
        // limits the fit.
        const QSize box(int(characterHeight * FortunixScenery::aspectRatio(QStringLiteral("Fortunix"))) + 1,
                        characterHeight);
        m_character = FortunixScenery::picture(QStringLiteral("Fortunix"), box);
        m_character.setDevicePixelRatio(dpr);
        QColor purple(0xAF, 0x52, 0xDE);
        purple.setAlphaF(0.4);
        m_characterGlow = FortunixScenery::glow(m_character, purple, int(30 * dpr));
        m_characterGlow.setDevicePixelRatio(dpr);
    }
    placeChildren();
}

void FortunixView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background with the light rays over it, in one pass.
    m_rays.paint(painter, m_background, QPointF(0.5 * width(), 0.55 * height()), m_shownRotation,
                 std::clamp(m_shownRays, 0.0, 1.0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    if (!m_character.isNull() && m_shownOpacity > 0) {
        const QSizeF shown = QSizeF(m_character.size()) / m_character.devicePixelRatio();
        // Offset 0 stands the character on the bottom edge; 800 pushes it that many points further
        // down.
        const QPointF topLeft((width() - shown.width()) / 2, height() - shown.height() + m_shownOffset);
        painter.setOpacity(std::clamp(m_shownOpacity, 0.0, 1.0));
        // The glow image is wider than the character by its radius on both sides, so half the
        // difference in points recovers the radius; the glow is then drawn 10 points higher than
        // centred.
        const qreal glowRadius =
            (m_characterGlow.width() / m_characterGlow.devicePixelRatio() - shown.width()) / 2;
        painter.drawImage(topLeft - QPointF(glowRadius, glowRadius + 10), m_characterGlow);
        painter.drawImage(topLeft, m_character);
        painter.setOpacity(1);
    }

    // The title block keeps its place while it is invisible.
    const qreal title = std::clamp(m_shownTitle, 0.0, 1.0);
    if (title > 0) {
        painter.save();
        painter.setOpacity(title);
        const QPointF centre = titleCentre();
        // Moving the origin to the block's centre first makes the title grow around its middle,
        // from 0.9 to full size: at half opacity the scale is 0.95.
        painter.translate(centre);
        const qreal scale = 0.9 + 0.1 * title;
        painter.scale(scale, scale);
        const QFontMetricsF big(fortuneTitleFont());
        const QFontMetricsF small(fortuneSubtitleFont());
        const qreal blockHeight = big.height() + 8 + small.height();
        const QRectF first(-width() / 2.0, -blockHeight / 2, width(), big.height());
        const QRectF second(-width() / 2.0, first.bottom() + 8, width(), small.height());
        painter.setFont(fortuneTitleFont());
        painter.setPen(Qt::white);
        painter.drawText(first, Qt::AlignCenter, tr("Fortunix will choose a topic for you"));
        painter.setFont(fortuneSubtitleFont());
        painter.setPen(QColor(255, 255, 255, 204));
        painter.drawText(second, Qt::AlignCenter, tr("Choose a card..."));
        painter.restore();
    }

    const qreal reveal = m_shownReveal;
    if (!m_shownTopic.isEmpty() && reveal > 0.001) {
        QRectF card, button;
        topicGroupRects(&card, &button);
        painter.save();
        painter.setOpacity(std::clamp(reveal, 0.0, 1.0));
        painter.translate(card.center());
        // The scale follows the spring past 1 while the opacity is capped: at reveal 1.05 a card
        // 400 wide is drawn 420 wide. Translating to the centre and back keeps the card centred as
        // it grows.
        const qreal scale = std::max(0.00001, reveal);
        painter.scale(scale, scale);
        painter.translate(-card.center());
        QPainterPath shape;
        shape.addRoundedRect(card, 20, 20);
        painter.fillPath(shape, QColor(0, 0, 0, 153));
        painter.setPen(QPen(QColor(0xFF, 0xCC, 0x00, 204), 3));
        painter.drawPath(shape);
        painter.setFont(topicFont());
        painter.setPen(Qt::white);
        // Takes off the 32 of padding that topicGroupRects() added, so the topic wraps in the
        // rectangle it was measured for.
        painter.drawText(card.adjusted(32, 32, -32, -32), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         m_shownTopic);
        painter.restore();
    }
}
