/*
 * Draws a world map from land outlines, with balloons for places and clusters, and lets the user
 * pan and zoom it. The view is a centre in world units, where the whole world spans 0 to 1, and a
 * zoom level. Input handlers change these, then call clampView() to bring them into range and
 * viewDidChange() to drop stale caches, repaint and tell listeners. The land path and the
 * clustered markers are cached and rebuilt when next asked for. The box of the first markers is
 * remembered until the user moves the view, so resizing fits it again.
 */
#include "entrylist/map/JournalMapWidget.h"

#include "entrylist/map/LandOutline.h"
#include "entrylist/map/WebMercator.h"
#include "platform/SymbolIcon.h"

#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Space kept free around the markers when the map fits them: the balloon stands above its place.
constexpr double fitMarginSides = 40.0;
constexpr double fitMarginTop = 56.0;
constexpr double fitMarginBottom = 24.0;

// Rings whose drawn size exceeds the view by this much are clipped before drawing: the raster
// engine's fixed-point coordinates overflow far outside the view at high zoom.
constexpr double clipSlack = 64.0;

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

// Sutherland–Hodgman clipping of a closed polygon against one edge after another of `rect`.
QPolygonF clipPolygon(const QPolygonF& polygon, const QRectF& rect) {
    QPolygonF output = polygon;
    // Stops as soon as nothing is left, because input.last() below needs at least one point.
    for (int edge = 0; edge < 4 && !output.isEmpty(); ++edge) {
        auto inside = [&](const QPointF& p) {
            switch (edge) {
            case 0:
                return p.x() >= rect.left();
            case 1:
                return p.x() <= rect.right();
            case 2:
                return p.y() >= rect.top();
            default:
                return p.y() <= rect.bottom();
            }
        };
        // Called only for two points on opposite sides of the edge, so the divisor is never zero.
        // With the left edge at -64, a at x = -100 and b at x = 20, t is 36 / 120 = 0.3 and the
        // new point lies at x = -64.
        auto crossing = [&](const QPointF& a, const QPointF& b) {
            double t = 0;
            switch (edge) {
            case 0:
                t = (rect.left() - a.x()) / (b.x() - a.x());
                break;
            case 1:
                t = (rect.right() - a.x()) / (b.x() - a.x());
                break;
            case 2:
                t = (rect.top() - a.y()) / (b.y() - a.y());
                break;
            default:
                t = (rect.bottom() - a.y()) / (b.y() - a.y());
                break;
            }
            return a + (b - a) * t;
        };
        const QPolygonF input = std::move(output);
        output = QPolygonF();
        output.reserve(input.size());
        // Starting from the last point takes in the side that closes the polygon, from the last
        // point back to the first.
        QPointF previous = input.last();
        bool previousInside = inside(previous);
        for (const QPointF& current : input) {
            const bool currentInside = inside(current);
            // The crossing goes in before the current point, which keeps the outline in order: a
            // side coming in adds both points, a side going out adds the crossing alone.
            if (currentInside != previousInside)
                output.append(crossing(previous, current));
            if (currentInside)
                output.append(current);
            previous = current;
            previousInside = currentInside;
        }
    }
    return output;
}

} // namespace

JournalMapWidget::JournalMapWidget(QWidget* parent) : QWidget(parent), m_land(LandOutline::shared()) {
    setObjectName(QStringLiteral("JournalMapWidget"));
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    // Qt then does not clear the background first, so paintEvent() has to fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    grabGesture(Qt::PinchGesture);
    setMinimumSize(200, 200);
    m_zoom = minimumZoom();
}

void JournalMapWidget::setAnnotations(const QList<UniqueLocationAnnotation>& annotations) {
    if (annotations == m_annotations)
        return;
    m_annotations = annotations;
    m_worldPositions.clear();
    m_counts.clear();
    m_worldPositions.reserve(annotations.size());
    m_counts.reserve(annotations.size());
    for (const UniqueLocationAnnotation& annotation : annotations) {
        // Values out of range are held at the limit rather than wrapped: a longitude of 190 counts
        // as 180, not as -170.
        m_worldPositions.append(WebMercator::toWorld(std::clamp(annotation.latitude, -90.0, 90.0),
                                                     std::clamp(annotation.longitude, -180.0, 180.0)));
        m_counts.append(annotation.count);
    }
    m_markersValid = false;
    // Only the first list that has any places moves the view; later ones, another journal's
    // included, leave it where it is.
    if (!m_annotations.isEmpty() && m_isInitialLoad) {
        m_isInitialLoad = false;
        fitToAnnotations();
    }
    update();
}

void JournalMapWidget::setMarkerColor(const QColor& color) {
    if (color == m_markerColor)
        return;
    m_markerColor = color;
    update();
}

double JournalMapWidget::scale() const {
    return WebMercator::scaleForZoom(m_zoom);
}

// A view four tiles high gives log2(4) = 2, and one no higher than a single tile gives 0.
double JournalMapWidget::minimumZoom() const {
    // The whole world's height fits the view; east and west it repeats.
    return std::max(0.0, std::log2(std::max(1, height()) / WebMercator::tileSize));
}

void JournalMapWidget::setView(const QPointF& center, double zoom) {
    userMovedView();
    m_center = center;
    m_zoom = zoom;
    clampView();
    viewDidChange();
}

void JournalMapWidget::clampView() {
    if (!std::isfinite(m_zoom))
        m_zoom = minimumZoom();
    // The zoom is settled first, because scale() below depends on it.
    m_zoom = std::clamp(m_zoom, minimumZoom(), maximumZoom);
    double x = std::isfinite(m_center.x()) ? m_center.x() : 0.5;
    // The world repeats east and west, so x wraps instead of stopping: 1.25 becomes 0.25 and -0.1
    // becomes 0.9.
    x -= std::floor(x);
    double y = std::isfinite(m_center.y()) ? m_center.y() : 0.5;
    const double halfHeight = height() / 2.0 / scale();
    // Keeps the view from passing the north and south edges. With a height of 400 and a scale of
    // 1000, half the view is 0.2, so y stays within 0.2 to 0.8. A world no taller than the view is
    // centred, which also spares std::clamp a lower bound above the upper one.
    y = halfHeight >= 0.5 ? 0.5 : std::clamp(y, halfHeight, 1.0 - halfHeight);
    m_center = QPointF(x, y);
}

void JournalMapWidget::viewDidChange() {
    // The land path is kept in screen coordinates, so any move makes it stale. Clusters depend on
    // the zoom alone, so panning keeps them.
    m_landValid = false;
    if (std::abs(m_markersZoom - m_zoom) > 1e-6)
        m_markersValid = false;
    update();
    emit viewChanged();
}

void JournalMapWidget::fitToAnnotations() {
    if (m_worldPositions.isEmpty())
        return;
    double left = m_worldPositions.front().x();
    double right = left;
    double top = m_worldPositions.front().y();
    double bottom = top;
    for (const QPointF& p : std::as_const(m_worldPositions)) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Remembered until userMovedView() drops it; until then resizeEvent() fits this same box to
    // each new size.
    m_fittedBounds = QRectF(QPointF(left, top), QPointF(right, bottom));
    fitWorldRect(*m_fittedBounds);
}

void JournalMapWidget::fitWorldRect(const QRectF& bounds) {
    // Not laid out yet: the first resize fits.
    if (width() <= 0 || height() <= 0 || !testAttribute(Qt::WA_Resized))
        return;
    const double availableWidth = std::max(1.0, width() - 2 * fitMarginSides);
    const double availableHeight = std::max(1.0, height() - fitMarginTop - fitMarginBottom);
    // A single place has a box without width or height, so neither test below applies and this
    // zoom stands.
    double zoom = maximumFitZoom;
    // The tighter direction wins. A box a quarter of the world wide, with room for one tile's
    // width, allows log2(1 / 0.25) = 2.
    if (bounds.width() > 0)
        zoom = std::min(zoom, std::log2(availableWidth / (bounds.width() * WebMercator::tileSize)));
    if (bounds.height() > 0)
        zoom = std::min(zoom, std::log2(availableHeight / (bounds.height() * WebMercator::tileSize)));
    m_zoom = zoom;
    // Settles the zoom before scale() turns the shift of (56 - 24) / 2 = 16 pixels into world
    // units; the second call then bounds the centre set in between.
    clampView();
    // Centre the box, moved down by half the difference of the margins so balloons fit above.
    m_center = bounds.center() - QPointF(0, (fitMarginTop - fitMarginBottom) / 2 / scale());
    clampView();
    viewDidChange();
}

void JournalMapWidget::userMovedView() {
    m_fittedBounds.reset();
}

void JournalMapWidget::zoomAround(const QPointF& screenPoint, double zoom) {
    userMovedView();
    // Read at the old scale, so it must come before the zoom changes; the centre is then set so
    // that the same world point lies under the same screen point. For a point 100 pixels right of
    // the centre, going from scale 1000 to 2000 shrinks its distance from 0.1 to 0.05, so the
    // centre moves 0.05 east. Near the north and south edges clampView() may shift it.
    const QPointF anchor = screenToWorld(screenPoint);
    m_zoom = std::clamp(zoom, minimumZoom(), maximumZoom);
    const QPointF offset = (screenPoint - QPointF(width() / 2.0, height() / 2.0)) / scale();
    m_center = anchor - offset;
    clampView();
    viewDidChange();
}

const QList<MapMarker>& JournalMapWidget::markers() const {
    if (!m_markersValid) {
        m_markers = MarkerClustering::cluster(m_worldPositions, m_counts, m_zoom);
        // Noted so that viewDidChange() can tell a change of zoom from a pan.
        m_markersZoom = m_zoom;
        m_markersValid = true;
    }
    return m_markers;
}

QPointF JournalMapWidget::worldToScreen(const QPointF& world) const {
    double dx = world.x() - m_center.x();
    // With the centre at 0.95 and a place at 0.05, dx is -0.9; taking away its rounded value, -1,
    // leaves 0.1, so the place is drawn just east of the centre.
    dx -= std::round(dx); // the copy of the world nearest the centre
    return QPointF(width() / 2.0 + dx * scale(), height() / 2.0 + (world.y() - m_center.y()) * scale());
}

QPointF JournalMapWidget::screenToWorld(const QPointF& screen) const {
    // The result is not wrapped and may lie outside 0 to 1; a centre worked out from it is wrapped
    // by clampView().
    return m_center + (screen - QPointF(width() / 2.0, height() / 2.0)) / scale();
}

const QPainterPath& JournalMapWidget::landPath() const {
    if (m_landValid)
        return m_landPath;
    // Set before the path is built, so that an empty path for a zoom without a level is cached
    // too.
    m_landValid = true;
    m_landPath = QPainterPath();
    // With this rule a ring lying inside another is left out of the fill as a hole.
    m_landPath.setFillRule(Qt::OddEvenFill);
    const LandOutline::Level* level = m_land.levelForZoom(m_zoom);
    if (!level)
        return m_landPath;
    const double s = scale();
    const QRectF view(0, 0, width(), height());
    const QRectF clipRect = view.adjusted(-clipSlack, -clipSlack, clipSlack, clipSlack);
    // Where the world's (0, 0) corner falls on screen; each point is then origin + world * s.
    const QPointF origin(width() / 2.0 - m_center.x() * s, height() / 2.0 - m_center.y() * s);
    // World copies that reach into the view, east and west; rings that cross the date line reach
    // beyond their copy's square, so one more copy on each side is looked at.
    const double viewLeft = m_center.x() - width() / 2.0 / s;
    const double viewRight = m_center.x() + width() / 2.0 / s;
    const QRectF worldView(viewLeft, m_center.y() - height() / 2.0 / s, viewRight - viewLeft, height() / s);
    // A view from -0.2 to 1.1 looks at copies -2 to 2: the floors are -1 and 1, with one more on
    // each side.
    for (int copy = int(std::floor(viewLeft)) - 1; copy <= int(std::floor(viewRight)) + 1; ++copy) {
        // Moving the view back by the copy's number lets the stored ring bounds be compared as
        // they are.
        const QRectF copyView = worldView.translated(-copy, 0);
        for (const LandOutline::Ring& ring : level->rings) {
            if (!ring.bounds.intersects(copyView))
                continue;
            QPolygonF drawn;
            drawn.reserve(ring.points.size());
            for (const QPointF& p : ring.points)
                drawn.append(QPointF(origin.x() + (p.x() + copy) * s, origin.y() + p.y() * s));
            // Scaled from the ring's stored bounds, so rings lying wholly within the clip
            // rectangle skip the clipping without another pass over their points.
            const QRectF drawnBounds((ring.bounds.left() + copy) * s + origin.x(),
                                     ring.bounds.top() * s + origin.y(), ring.bounds.width() * s,
                                     ring.bounds.height() * s);
            if (!clipRect.contains(drawnBounds))
                drawn = clipPolygon(drawn, clipRect);
            // Clipping may leave nothing, or too few points to enclose an area.
            if (drawn.size() >= 3)
                m_landPath.addPolygon(drawn);
        }
    }
    return m_landPath;
}

void JournalMapWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool dark = isDark(palette());
    painter.fillRect(rect(), dark ? QColor(0x1d, 0x2b, 0x3a) : QColor(0xb4, 0xd3, 0xe9));
    paintLand(painter);

    painter.setRenderHint(QPainter::Antialiasing);
    // Tested against the tip, while the balloon stands above it: a cluster reaches 9 + 2 * 16 = 41
    // points up, so tips up to 60 below the lower edge still count, and 10 above the upper edge is
    // enough.
    const QRectF visible = QRectF(rect()).adjusted(-40, -10, 40, 60);
    // Single places first, clusters above them; within each, northern markers first so that a
    // southern balloon overlaps the one behind it.
    QList<std::pair<QPointF, const MapMarker*>> places;
    QList<std::pair<QPointF, const MapMarker*>> clusters;
    // The lists below hold pointers into the cached markers, so the cache must not be rebuilt
    // before the painting is done.
    for (const MapMarker& marker : markers()) {
        const QPointF tip = worldToScreen(marker.world);
        if (!visible.contains(tip))
            continue;
        (marker.isCluster() ? clusters : places).append({tip, &marker});
    }
    auto byY = [](const auto& a, const auto& b) { return a.first.y() < b.first.y(); };
    // A stable sort keeps the overlap of markers at equal height the same from one paint to the
    // next.
    std::stable_sort(places.begin(), places.end(), byY);
    std::stable_sort(clusters.begin(), clusters.end(), byY);
    for (const auto& [tip, marker] : std::as_const(places))
        paintMarker(painter, tip, marker->count, false);
    for (const auto& [tip, marker] : std::as_const(clusters))
        paintMarker(painter, tip, marker->count, true);
}

void JournalMapWidget::paintLand(QPainter& painter) {
    const bool dark = isDark(palette());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(dark ? QColor(0x55, 0x5b, 0x61) : QColor(0xc9, 0xc2, 0xb2), 0.8));
    painter.setBrush(dark ? QColor(0x3a, 0x3d, 0x40) : QColor(0xf2, 0xef, 0xe6));
    painter.drawPath(landPath());
    painter.restore();
}

void JournalMapWidget::paintMarker(QPainter& painter, const QPointF& tip, qint64 count, bool isCluster) {
    // A balloon whose point stands on the place: a disc with a short tail below it.
    const double radius = isCluster ? 16.0 : 14.0;
    const QPointF centre = tip - QPointF(0, radius + 9);
    QPainterPath balloon;
    balloon.addEllipse(centre, radius, radius);
    QPainterPath tail;
    tail.moveTo(tip);
    tail.lineTo(centre + QPointF(-radius * 0.55, radius * 0.7));
    tail.lineTo(centre + QPointF(radius * 0.55, radius * 0.7));
    tail.closeSubpath();
    // The tail's upper corners lie about 0.89 radii from the centre, inside the disc, so uniting
    // the two gives one outline with no seam between them.
    balloon = balloon.united(tail);

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 45));
    // The shadow is the same shape drawn first and 1.5 points lower, so only its rim shows below
    // the balloon.
    painter.drawPath(balloon.translated(0, 1.5));
    painter.setPen(QPen(QColor(255, 255, 255, 230), isCluster ? 2.0 : 1.5));
    painter.setBrush(m_markerColor);
    painter.drawPath(balloon);

    // The count decides, not the kind of marker: a single place with several entries shows its
    // number too, and a count of one shows the pin.
    if (count >= 2) {
        QFont font = painter.font();
        font.setBold(true);
        // Longer numbers get smaller digits to suit the disc: 13 pixels for 12, 11 for 250 and 10
        // for 1000.
        font.setPixelSize(count >= 1000 ? 10 : count >= 100 ? 11 : 13);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        painter.drawText(box, Qt::AlignCenter, QString::number(count));
    } else {
        const int side = 16;
        painter.drawPixmap(
            QPointF(centre.x() - side / 2.0, centre.y() - side / 2.0),
            SymbolIcon::pixmap(QStringLiteral("mappin.and.ellipse"), side, Qt::white, devicePixelRatioF()));
    }
    painter.restore();
}

void JournalMapWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The lowest zoom grows with the height, so a taller view may have to zoom in to stay filled.
    clampView();
    m_landValid = false;
    if (m_fittedBounds)
        fitWorldRect(*m_fittedBounds);
}

void JournalMapWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    // A press alone is enough to end the refitting on resize, even if no drag follows.
    userMovedView();
    m_lastDragPosition = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void JournalMapWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    const QPointF delta = event->position() - m_lastDragPosition;
    m_lastDragPosition = event->position();
    // The centre moves against the pointer, so the map goes with it: a drag of 100 pixels to the
    // right at scale 1000 moves the centre 0.1 west.
    m_center -= delta / scale();
    clampView();
    viewDidChange();
}

void JournalMapWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
}

// Qt sends this instead of a second press, so the double click starts no drag of its own.
void JournalMapWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        zoomAround(event->position(), m_zoom + 1);
}

void JournalMapWidget::wheelEvent(QWheelEvent* event) {
    // A touchpad scrolls in pixels: two fingers pan, as on any map; a wheel (or Ctrl) zooms.
    if (!event->pixelDelta().isNull() && !(event->modifiers() & Qt::ControlModifier)) {
        userMovedView();
        m_center -= QPointF(event->pixelDelta()) / scale();
        clampView();
        viewDidChange();
    } else {
        // A usual wheel notch reports 120, so one notch changes the zoom by half a level and two
        // notches double or halve the scale.
        const double steps = event->angleDelta().y() / 120.0;
        if (steps != 0)
            zoomAround(event->position(), m_zoom + steps * 0.5);
    }
    // Accepted even when nothing moved, so that the event does not go on to a parent widget.
    event->accept();
}

void JournalMapWidget::keyPressEvent(QKeyEvent* event) {
    // Always 64 pixels on screen, whatever the zoom; the arrow keys add it to the centre in world
    // units.
    const double step = 64.0 / scale();
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus shares its key with the equals sign, so zooming in works without
    // Shift.
    case Qt::Key_Equal:
        zoomAround(QPointF(width() / 2.0, height() / 2.0), m_zoom + 1);
        return;
    case Qt::Key_Minus:
        zoomAround(QPointF(width() / 2.0, height() / 2.0), m_zoom - 1);
        return;
    case Qt::Key_Left:
        setView(m_center - QPointF(step, 0), m_zoom);
        return;
    case Qt::Key_Right:
        setView(m_center + QPointF(step, 0), m_zoom);
        return;
    case Qt::Key_Up:
        setView(m_center - QPointF(0, step), m_zoom);
        return;
    case Qt::Key_Down:
        setView(m_center + QPointF(0, step), m_zoom);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool JournalMapWidget::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports the change of scale since its last event: 0.25 means 1.25 times
            // as large, about 0.32 of a level. The floor of 0.1 keeps the logarithm defined for
            // values of -1 and below.
            zoomAround(gesture->position(), m_zoom + std::log2(std::max(0.1, 1.0 + gesture->value())));
            return true;
        }
    } else if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // A factor of 2 is one zoom level; zero or less has no logarithm and is passed over.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged && pinch->scaleFactor() > 0)
                zoomAround(mapFromGlobal(pinch->centerPoint()), m_zoom + std::log2(pinch->scaleFactor()));
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}
