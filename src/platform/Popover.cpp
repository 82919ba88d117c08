#include "platform/Popover.h"

#include "platform/KeyboardPlace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {
constexpr int arrowLength = 9;
constexpr int arrowHalfWidth = 10;
constexpr int cornerRadius = 10;
constexpr int shadowMargin = 2;
} // namespace

namespace {

std::optional<bool> translucencyOverride;

// Whether a compositing manager runs on this X screen: it owns the selection _NET_WM_CM_S<n>.
bool x11IsComposited() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever made the name: no compositor
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool composited = owner && owner->owner != XCB_NONE;
    free(owner);
    return composited;
}

} // namespace

void Popover::setTranslucencyOverride(std::optional<bool> available) {
    translucencyOverride = available;
}

bool Popover::isTranslucencyAvailable() {
    if (translucencyOverride)
        return *translucencyOverride;
    // Only X11 without a compositing manager shows the transparent pixels of a window as black;
    // other platforms compose every window.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return x11IsComposited();
}

Popover::Popover(QWidget* content, Qt::Edge arrowEdge, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_content(content),
      m_arrowEdge(arrowEdge) {
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    const int a = arrowLength + shadowMargin;
    const int m = shadowMargin + 12;
    layout->setContentsMargins(
        m_arrowEdge == Qt::RightEdge ? a + 12 : m, m_arrowEdge == Qt::BottomEdge ? a + 12 : m,
        m_arrowEdge == Qt::LeftEdge ? a + 12 : m, m_arrowEdge == Qt::TopEdge ? a + 12 : m);
    content->setParent(this);
    layout->addWidget(content);
}

void Popover::popUp(QWidget* anchor) {
    // Decided before the window is made: a translucent window needs a visual with alpha. Where
    // nothing composes windows, the panel is cut to its outline by a mask instead (hard edges,
    // but no black corners around the rounded body and the arrow).
    if (!testAttribute(Qt::WA_WState_Created))
        m_translucent = isTranslucencyAvailable();
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    m_anchor = anchor;
    place();
    show();
    // Content that chose where typing goes as it was shown (a field it focused) keeps that
    // choice. Content that chose nothing gives the keyboard to its first text field, so the
    // first letters typed land there, or else takes it itself.
    QWidget* chosen = focusWidget();
    if (chosen && chosen != this && isAncestorOf(chosen))
        return;
    QWidget* field = KeyboardPlace::firstTextField(m_content);
    (field ? field : m_content)->setFocus(Qt::PopupFocusReason);
}

void Popover::place() {
    QWidget* anchor = m_anchor;
    if (!anchor)
        return;
    adjustSize();
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QPoint topLeft;
    switch (m_arrowEdge) {
    case Qt::BottomEdge:
        topLeft = QPoint(anchorRect.center().x() - width() / 2, anchorRect.bottom() + 1);
        break;
    case Qt::TopEdge:
        topLeft = QPoint(anchorRect.center().x() - width() / 2, anchorRect.top() - height());
        break;
    case Qt::RightEdge:
        topLeft = QPoint(anchorRect.right() + 1, anchorRect.center().y() - height() / 2);
        break;
    case Qt::LeftEdge:
        topLeft = QPoint(anchorRect.left() - width(), anchorRect.center().y() - height() / 2);
        break;
    }
    QRect frame(topLeft, size());
    if (QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        if (frame.right() > available.right())
            frame.moveRight(available.right());
        if (frame.left() < available.left())
            frame.moveLeft(available.left());
        if (frame.bottom() > available.bottom())
            frame.moveBottom(available.bottom());
        if (frame.top() < available.top())
            frame.moveTop(available.top());
    }
    // The arrow keeps pointing at the anchor's middle even when the panel was pushed aside.
    if (m_arrowEdge == Qt::BottomEdge || m_arrowEdge == Qt::TopEdge)
        m_arrowOffset = qBound(cornerRadius + arrowHalfWidth, anchorRect.center().x() - frame.left(),
                               width() - cornerRadius - arrowHalfWidth);
    else
        m_arrowOffset = qBound(cornerRadius + arrowHalfWidth, anchorRect.center().y() - frame.top(),
                               height() - cornerRadius - arrowHalfWidth);
    move(frame.topLeft());
    updateMask();
}

QPainterPath Popover::outline() const {
    QRectF body = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    QPolygonF arrow;
    const qreal o = m_arrowOffset;
    switch (m_arrowEdge) {
    case Qt::BottomEdge: // panel below the anchor: arrow on its top side
        body.setTop(body.top() + arrowLength);
        arrow << QPointF(o - arrowHalfWidth, body.top() + 1) << QPointF(o, body.top() - arrowLength)
              << QPointF(o + arrowHalfWidth, body.top() + 1);
        break;
    case Qt::TopEdge:
        body.setBottom(body.bottom() - arrowLength);
        arrow << QPointF(o - arrowHalfWidth, body.bottom() - 1) << QPointF(o, body.bottom() + arrowLength)
              << QPointF(o + arrowHalfWidth, body.bottom() - 1);
        break;
    case Qt::RightEdge:
        body.setLeft(body.left() + arrowLength);
        arrow << QPointF(body.left() + 1, o - arrowHalfWidth) << QPointF(body.left() - arrowLength, o)
              << QPointF(body.left() + 1, o + arrowHalfWidth);
        break;
    case Qt::LeftEdge:
        body.setRight(body.right() - arrowLength);
        arrow << QPointF(body.right() - 1, o - arrowHalfWidth) << QPointF(body.right() + arrowLength, o)
              << QPointF(body.right() - 1, o + arrowHalfWidth);
        break;
    }
    QPainterPath path;
    path.addRoundedRect(body, cornerRadius, cornerRadius);
    QPainterPath tip;
    tip.addPolygon(arrow);
    tip.closeSubpath();
    return path.united(tip);
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.18f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(path);
}

void Popover::updateMask() {
    if (m_translucent) {
        clearMask();
        return;
    }
    setMask(QRegion(outline().toFillPolygon().toPolygon(), Qt::WindingFill));
}

void Popover::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    updateMask();
}

bool Popover::event(QEvent* event) {
    const bool handled = QFrame::event(event);
    // Content that changes while shown (a line that appears) is sized anew, beside the anchor:
    // a shown window otherwise only keeps its layout's minimum, which gives wrapped text a
    // single line.
    if (event->type() == QEvent::LayoutRequest && isVisible())
        place();
    return handled;
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}
