#pragma once

#include <QListView>

#include <functional>

// A list whose selection stands for the user's choice (the entry the detail column opens): it
// reports only the selections the user makes.
//
// Qt's single-selection views make the next row current, and select it, when the current row is
// removed. That choice is the program's, not the user's: here a removed current row leaves no row
// current and none selected, and nothing is reported. Selections the owner shows
// (showSelectedRow, changeQuietly) are not reported either.
//
// Only the left button chooses a row: a right-click opens the row's menu (the owner's) and leaves
// the selection, and with it the open entry, as it was. By the keyboard, Space and Return both
// choose the row the arrow keys framed.
class SelectionListView : public QListView {
    Q_OBJECT
public:
    explicit SelectionListView(QWidget* parent = nullptr);

    // Shows `row` (none for -1) as the selected and current row, without reporting it.
    void showSelectedRow(int row);
    // Runs `change` as the program's: selection changes inside it are not reported.
    void changeQuietly(const std::function<void()>& change);

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

signals:
    // The user selected a row, or cleared the selection.
    void userSelectionChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Return (or Enter) chooses the framed row, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    // Above zero while the program changes the rows or the selection.
    int m_quiet = 0;
    QMetaObject::Connection m_rowsRemoved;
    QMetaObject::Connection m_selectionChanged;
};
