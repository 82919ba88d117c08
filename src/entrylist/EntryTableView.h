#pragma once

#include "entrylist/EntryTableRows.h"
#include "navigation/EntryListDTO.h"
#include "ui/SelectionListView.h"

#include <QPersistentModelIndex>
#include <QUuid>

#include <functional>
#include <optional>

class EntryListRowDelegate;
class EntryTableModel;
class NavigationState;
class ThumbnailLoader;

// The list mode of the entry column: one journal's filtered rows, a header row per month, the
// header of the month at the top pinned while its rows scroll under it.
//
// - Selection follows NavigationState::selectedEntryID both ways: a row the user picks is
//   written there; an entry selected elsewhere is selected here and scrolled into view without
//   being written back; a row the program removes selects no other. A selected entry that the
//   filters hide shows no selection and keeps its id; it is selected again when its row comes
//   back.
// - Month headers are never selected, by click or by the arrow keys.
// - A right-click on an entry row offers "Delete Entry" for that row (not the selected one); the
//   selection stays, and the row is outlined while its menu is open.
// - The rows reload only when their sequence changes; otherwise only changed rows redraw.
class EntryTableView : public SelectionListView {
    Q_OBJECT
public:
    using DeleteAction = std::function<void(const EntryListDTORef&)>;

    EntryTableView(NavigationState* navState, QWidget* parent = nullptr);

    // The rows to show, after each filtering pass.
    void setTableRows(std::shared_ptr<const EntryTableRows> rows);
    // One row replaced in place.
    void replaceRow(const EntryListDTORef& row);
    void setDeleteAction(DeleteAction action) { m_onDelete = std::move(action); }
    // Each change of the value scrolls to the first row.
    void setScrollToTopTrigger(qint64 trigger);
    // Another journal: no selection, scroll position or focus claim carries over.
    void resetForJournal();

    EntryTableModel* tableModel() const { return m_model; }
    ThumbnailLoader* thumbnails() const { return m_thumbnails; }
    // The month header pinned at the top, or -1 when the top header is in its place.
    int floatingHeaderRow() const;
    // An entry row is brought into view below the pinned header, never under it.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applySelection(const std::optional<QUuid>& wanted);
    // Makes the first entry row at or after `row` (else the last before it) current, selecting
    // nothing.
    void keepPlaceAt(int row);
    void writeUserSelection();
    void claimInitialFocus();
    // Whether a row on screen shows this attachment.
    bool showsAttachment(const QUuid& attachmentID) const;

    NavigationState* m_navState;
    EntryTableModel* m_model;
    ThumbnailLoader* m_thumbnails;
    EntryListRowDelegate* m_delegate;
    DeleteAction m_onDelete;
    // The row whose context menu is open.
    QPersistentModelIndex m_menuRow;
    qint64 m_lastScrollToTopTrigger = 0;
    bool m_hasClaimedInitialFocus = false;
};
