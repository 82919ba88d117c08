#pragma once

#include "entrylist/EntryTableRows.h"
#include "navigation/EntryListDTO.h"
#include "navigation/MonthSectionDTO.h"

#include <QAbstractListModel>
#include <QHash>
#include <QUuid>

#include <memory>

// The rows of the entry table: for each month a header row, then the month's entries, newest
// month first. Given new rows after every filtering pass: the view is reset only when the
// sequence of rows changes other than by rows added at its end (those are inserted); when only
// the contents of rows changed, those rows report dataChanged and the view keeps its scroll
// position and selection.
class EntryTableModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, EntryIdRole, HeaderDateRole };
    using Kind = EntryTableRows::Kind;
    using TableRowItem = EntryTableRows::Item;

    static constexpr int headerHeight = 32;
    static constexpr int entryHeight = 96;

    explicit EntryTableModel(QObject* parent = nullptr);

    // Shows the rows (made off the main thread with the filtering pass). Returns true when the
    // table was reloaded (the sequence of rows changed).
    bool update(std::shared_ptr<const EntryTableRows> rows);
    bool update(const QList<MonthSectionDTO>& sections) { return update(EntryTableRows::build(sections)); }
    // One entry's row model was replaced, the sequence is unchanged.
    void replaceRow(const EntryListDTORef& row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const QList<TableRowItem>& rowItems() const { return m_rows->items; }
    bool isHeader(int row) const;
    // The entry of an entry row; none for a header or a row outside the table.
    std::optional<QUuid> entryID(int row) const;
    // The row model shown by an entry row; null otherwise.
    EntryListDTORef rowModel(int row) const;
    // The month title of a header row ("March 2025" in English); empty otherwise.
    QString headerTitle(int row) const;
    // The first row that shows this entry, or -1.
    int rowOf(const QUuid& entryID) const;
    // The header row of the month a row belongs to, or -1.
    int headerRowFor(int row) const;

private:
    EntryListDTORef modelOf(const QUuid& entryID) const;

    std::shared_ptr<const EntryTableRows> m_rows;
    // Row models replaced since the rows were made.
    QHash<QUuid, EntryListDTORef> m_replaced;
};
