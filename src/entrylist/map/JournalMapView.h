#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <memory>

class Journal;
class JournalMapQuery;
class JournalMapWidget;
class ModelContainer;
class NavigationState;

// The detail column's map of one journal's geotagged entries: the map, filling the column, and
// a round close button in its top right corner ("Close Map View") that returns the window to
// the list. The window keeps the view across journal switches and hands it the new journal: the
// markers follow the new journal's places, the region stays where the user left it.
class JournalMapView : public QWidget {
    Q_OBJECT
public:
    JournalMapView(std::shared_ptr<Journal> journal, NavigationState* navState,
                   std::shared_ptr<ModelContainer> container, QWidget* parent = nullptr);

    std::shared_ptr<Journal> journal() const { return m_journal; }
    void setJournal(std::shared_ptr<Journal> journal);

    JournalMapWidget* map() const { return m_map; }
    JournalMapQuery* query() const { return m_query; }
    QAbstractButton* closeButton() const { return m_close; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void followJournalColor();
    void placeCloseButton();

    std::shared_ptr<Journal> m_journal;
    NavigationState* m_navState;
    JournalMapWidget* m_map;
    JournalMapQuery* m_query;
    QAbstractButton* m_close;
    QMetaObject::Connection m_colorConnection;
};

// The map's close button: a secondary-coloured cross in a round, translucent disc.
class MapCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MapCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
