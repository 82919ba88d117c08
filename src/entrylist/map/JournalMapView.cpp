/*
 * Lays a journal's map over the whole view with a close button on top, and connects the parts. The
 * query reads the places and its annotationsChanged signal carries them to the map widget; the
 * journal's colour reaches the markers through a separate connection. setJournal() points both at
 * another journal and leaves the map widget in place. Closing only asks the navigation state for
 * the list mode.
 */
#include "entrylist/map/JournalMapView.h"

#include "entrylist/map/JournalMapQuery.h"
#include "entrylist/map/JournalMapWidget.h"
#include "navigation/NavigationState.h"
#include "platform/SymbolIcon.h"
#include "store/Journal.h"

#include <QPainter>

namespace {

// The button sits 12 points from the trailing edge and 8 from the top.
constexpr int closeInsetRight = 12;
constexpr int closeInsetTop = 8;

} // namespace

JournalMapView::JournalMapView(std::shared_ptr<Journal> journal, NavigationState* navState,
                               std::shared_ptr<ModelContainer> container, QWidget* parent)
    : QWidget(parent), m_journal(std::move(journal)), m_navState(navState) {
    setObjectName(QStringLiteral("JournalMapView"));
    m_map = new JournalMapWidget(this);
    // Without a journal the query gets a null id, for which it publishes an empty list without
    // reading the store.
    m_query = new JournalMapQuery(std::move(container), m_journal ? m_journal->id() : QUuid(), this);
    connect(m_query, &JournalMapQuery::annotationsChanged, this,
            [this] { m_map->setAnnotations(m_query->annotations()); });
    m_close = new MapCloseButton(this);
    m_close->setObjectName(QStringLiteral("closeMapButton"));
    m_close->setToolTip(QStringLiteral("Close Map View"));
    m_close->setAccessibleName(QStringLiteral("Close Map View"));
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_navState)
            m_navState->setViewMode(MainViewMode::list);
    });
    followJournalColor();
}

void JournalMapView::setJournal(std::shared_ptr<Journal> journal) {
    if (journal == m_journal)
        return;
    m_journal = std::move(journal);
    m_query->setJournalID(m_journal ? m_journal->id() : QUuid());
    followJournalColor();
}

void JournalMapView::followJournalColor() {
    // Only the current journal's colour is followed; if the old connection stayed, a change in the
    // former journal would still call the handler.
    disconnect(m_colorConnection);
    // With no journal the map keeps the colour it had last.
    if (!m_journal)
        return;
    auto apply = [this] { m_map->setMarkerColor(MapLocations::markerColorFromHex(m_journal->colorHex())); };
    apply();
    m_colorConnection = connect(m_journal.get(), &Journal::colorHexChanged, this, apply);
}

void JournalMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // There is no layout: the map takes the full area and the button is placed over it by hand at
    // each resize.
    m_map->setGeometry(rect());
    placeCloseButton();
}

void JournalMapView::placeCloseButton() {
    const QSize size = m_close->sizeHint();
    // In a view 800 wide, the 28-wide button starts at 800 - 12 - 28 = 760.
    m_close->setGeometry(width() - closeInsetRight - size.width(), closeInsetTop, size.width(),
                         size.height());
    // Map and button are overlapping siblings, so the button has to be on top to be seen and
    // clicked.
    m_close->raise();
}

MapCloseButton::MapCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void MapCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn one point in from the edges, so that the outline and its smoothed rim are not cut off.
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor window = palette().color(QPalette::Window);
    QColor material = window;
    material.setAlphaF(isDown() ? 0.9f : 0.72f);
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter.setBrush(material);
    painter.drawEllipse(disc);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    const int side = 20;
    painter.drawPixmap(
        QPointF((width() - side) / 2.0, (height() - side) / 2.0),
        SymbolIcon::pixmap(QStringLiteral("xmark.circle.fill"), side, secondary, devicePixelRatioF()));
}
