#include "ui/SelectionListView.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

SelectionListView::SelectionListView(QWidget* parent) : QListView(parent) {
    // The view made its own selection model already: follow it.
    setSelectionModel(selectionModel());
}

void SelectionListView::showSelectedRow(int row) {
    changeQuietly([&] {
        if (row < 0 || !model())
            selectionModel()->clear();
        else
            selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    });
}

void SelectionListView::changeQuietly(const std::function<void()>& change) {
    ++m_quiet;
    change();
    --m_quiet;
}

void SelectionListView::setModel(QAbstractItemModel* newModel) {
    disconnect(m_rowsRemoved);
    QListView::setModel(newModel);
    if (newModel)
        m_rowsRemoved = connect(newModel, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (m_quiet > 0)
                --m_quiet;
        });
}

void SelectionListView::setSelectionModel(QItemSelectionModel* newSelectionModel) {
    if (newSelectionModel != selectionModel())
        QListView::setSelectionModel(newSelectionModel);
    disconnect(m_selectionChanged);
    if (newSelectionModel)
        m_selectionChanged = connect(newSelectionModel, &QItemSelectionModel::selectionChanged, this, [this] {
            if (m_quiet == 0)
                emit userSelectionChanged();
        });
}

void SelectionListView::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QModelIndex framed = currentIndex();
    // Qt's list only tells of a Return (activated); the user means the row, as with Space.
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && framed.isValid() &&
        state() != EditingState && selectionModel()) {
        if (!selectionModel()->isSelected(framed))
            selectionModel()->select(framed, QItemSelectionModel::ClearAndSelect);
        emit activated(framed);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void SelectionListView::mousePressEvent(QMouseEvent* event) {
    // The context menu still comes: the window sends it for the right button whatever the
    // press did.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void SelectionListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void SelectionListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // Quiet until the model reports the rows gone: the selection model drops the removed rows
    // from the selection after this, and says so.
    ++m_quiet;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.parent() == parent && current.row() >= start && current.row() <= end) {
        // With no current row, the view picks no neighbour to make current and select.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}
