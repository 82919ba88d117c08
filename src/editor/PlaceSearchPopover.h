#pragma once

#include "platform/Gazetteer.h"

#include <QWidget>

class PlaceSearchModel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The content of the "Geotag Entry" popover, 300 points wide: the current-location button, a
// place search with its results, and "Remove Location" while the entry has a place name. It
// edits nothing itself; the editor acts on its signals.
//
// The keyboard stays in the search field: Down and Up walk a highlight through the results and
// Return picks the highlighted one, while every other key (Space too) types into the field. The
// result rows themselves take no keyboard, so no key presses one by accident.
class PlaceSearchPopover : public QWidget {
    Q_OBJECT
public:
    explicit PlaceSearchPopover(PlaceSearchModel* model, QWidget* parent = nullptr);

    // Whether the entry has a place name to remove (present and not empty).
    void setHasPlaceName(bool hasPlaceName);

    QPushButton* currentLocationButton() const { return m_current; }
    QLineEdit* searchField() const { return m_field; }
    QPushButton* removeButton() const { return m_remove; }
    // The result rows, in result order.
    QList<QPushButton*> resultButtons() const;
    bool isShowingResults() const;
    // The result the keyboard highlights (Return picks it), or -1.
    int currentResult() const { return m_currentResult; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void useCurrentLocationRequested();
    void resultPicked(const Gazetteer::PlaceMatch& match);
    void removeLocationRequested();

private:
    void rebuildResults();
    void setCurrentResult(int row);

    PlaceSearchModel* m_model;
    QPushButton* m_current;
    QLineEdit* m_field;
    QScrollArea* m_scroll;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_removeSection;
    QPushButton* m_remove;
    int m_currentResult = -1;
};
