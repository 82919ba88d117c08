#pragma once

#include "entrylist/map/MarkerClustering.h"
#include "entrylist/map/UniqueLocationAnnotation.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <optional>

class LandOutline;

// The map of the journal's places: a Web-Mercator world drawn from the bundled land outline (no
// network tiles), with one marker per place in the marker colour, showing its entry count (or a
// pin for one entry). Markers that crowd each other at the current zoom merge into a cluster
// marker showing the sum of their counts; clusters are worked out again whenever the zoom
// changes, never while panning.
//
// Drag to pan; the mouse wheel, a pinch or a double click zoom around the pointer; a touchpad's
// two-finger scroll pans. The world repeats east and west; north and south it ends at the
// projection's edge.
//
// The first time markers arrive the map zooms to show them all, without animation; after that
// it never moves by itself, whatever markers come and go.
class JournalMapWidget : public QWidget {
    Q_OBJECT
public:
    explicit JournalMapWidget(QWidget* parent = nullptr);

    // Replaces the markers when they differ from the shown ones.
    void setAnnotations(const QList<UniqueLocationAnnotation>& annotations);
    const QList<UniqueLocationAnnotation>& annotations() const { return m_annotations; }

    void setMarkerColor(const QColor& color);
    QColor markerColor() const { return m_markerColor; }

    // True until markers have once been fitted into view.
    bool isInitialLoad() const { return m_isInitialLoad; }

    // The view: the world point at the widget's centre and the zoom (256 · 2^zoom pixels per
    // world unit). Both are kept within the world and the zoom range.
    QPointF center() const { return m_center; }
    double zoom() const { return m_zoom; }
    void setView(const QPointF& center, double zoom);
    double minimumZoom() const;
    static constexpr double maximumZoom = 18.0;
    // The closest a fit zooms in, so that a single place still shows its surroundings.
    static constexpr double maximumFitZoom = 13.0;
    // Zooms to show every marker.
    void fitToAnnotations();
    // Keeps the world point under `screenPoint` where it is.
    void zoomAround(const QPointF& screenPoint, double zoom);

    // The markers as drawn at the current zoom.
    const QList<MapMarker>& markers() const;
    // Where a world point shows, taking the copy of the world nearest the centre.
    QPointF worldToScreen(const QPointF& world) const;
    QPointF screenToWorld(const QPointF& screen) const;

    QSize sizeHint() const override { return {600, 500}; }

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    double scale() const;
    void clampView();
    void viewDidChange();
    void fitWorldRect(const QRectF& bounds);
    // The user moved the view: a later resize keeps the view as it is.
    void userMovedView();
    void paintLand(QPainter& painter);
    void paintMarker(QPainter& painter, const QPointF& tip, qint64 count, bool isCluster);
    const QPainterPath& landPath() const;

    QList<UniqueLocationAnnotation> m_annotations;
    QList<QPointF> m_worldPositions;
    QList<qint64> m_counts;
    QColor m_markerColor{0, 122, 255};
    bool m_isInitialLoad = true;
    // The region the first fit showed, kept in view through resizes until the user moves.
    std::optional<QRectF> m_fittedBounds;

    QPointF m_center{0.5, 0.5};
    double m_zoom = 0;

    mutable QList<MapMarker> m_markers;
    mutable double m_markersZoom = -1;
    mutable bool m_markersValid = false;

    mutable QPainterPath m_landPath;
    mutable bool m_landValid = false;

    bool m_dragging = false;
    QPointF m_lastDragPosition;
    const LandOutline& m_land;
};
