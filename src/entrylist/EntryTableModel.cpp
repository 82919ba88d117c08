/*
 * Serves a flat list of month headers and entries to a Qt view from a shared, read-only set of
 * rows, overlaid with the row models replaced since that set arrived. A new set is compared with
 * the shown one and announced by the mildest signal that fits: changed data, an insert at the end,
 * or a reset. A single replaced entry is announced in place, and its model wins over the one in
 * the set until the next update clears the overlay.
 */
#include "entrylist/EntryTableModel.h"

#include <QSize>

#include <algorithm>

// Starts with an empty set, and update turns null into one, so m_rows can be dereferenced
// everywhere without a check.
EntryTableModel::EntryTableModel(QObject* parent)
    : QAbstractListModel(parent), m_rows(std::make_shared<const EntryTableRows>()) {}

bool EntryTableModel::update(std::shared_ptr<const EntryTableRows> rows) {
    if (!rows)
        rows = std::make_shared<const EntryTableRows>();
    const qsizetype shown = m_rows->items.size();
    const bool sameSequence = rows->items == m_rows->items;
    // Rows added after those shown (the rest of a journal after its newest rows): the shown rows
    // stay, and with them the scroll position and the selection.
    const bool appended = !sameSequence && shown > 0 && rows->items.size() > shown &&
                          std::equal(m_rows->items.cbegin(), m_rows->items.cend(), rows->items.cbegin());
    // Rows arriving in an empty table also take this path, because an append needs at least one
    // row already shown.
    if (!sameSequence && !appended) {
        beginResetModel();
        m_rows = std::move(rows);
        m_replaced.clear();
        endResetModel();
        return true;
    }
    // Of the rows shown, only those whose model changed are redrawn.
    QList<int> changed;
    // Compared before the swap below, while modelOf still gives what is on screen, replacements
    // included. An entry already replaced by an equal model is therefore not redrawn.
    for (int i = 0; i < shown; ++i) {
        const TableRowItem& item = m_rows->items.at(i);
        if (item.kind == Kind::entry &&
            !EntryListRowsEquality::sameRow(modelOf(item.uuid), rows->rowModel(item.uuid)))
            changed.append(i);
    }
    // The range is inclusive: going from 10 rows to 15 announces 10 to 14. It must be announced
    // before m_rows changes, since rowCount reads from it.
    if (appended)
        beginInsertRows(QModelIndex(), int(shown), int(rows->items.size() - 1));
    m_rows = std::move(rows);
    m_replaced.clear();
    if (appended)
        endInsertRows();
    // Sent after the swap so that a view reading back gets the new models; the row numbers still
    // hold, as rows were added only behind them.
    for (int row : std::as_const(changed))
        emit dataChanged(index(row), index(row));
    // True for an insert at the end as well as for the reset above, false when at most the
    // contents changed.
    return appended;
}

void EntryTableModel::replaceRow(const EntryListDTORef& row) {
    // A null row, or one whose entry is not in the table, is dropped and not kept for a later
    // update.
    const int first = row ? rowOf(row->uuid) : -1;
    if (first < 0)
        return;
    // Stored before the signals, because views answer them by calling data, which looks here
    // first.
    m_replaced.insert(row->uuid, row);
    // Every row of that entry shows the new model; rows of one entry share its date, so its month.
    for (int i = first; i < m_rows->items.size(); ++i) {
        const TableRowItem& item = m_rows->items.at(i);
        if (item.kind == Kind::header)
            break;
        if (item.uuid == row->uuid)
            emit dataChanged(index(i), index(i));
    }
}

EntryListDTORef EntryTableModel::modelOf(const QUuid& entryID) const {
    const auto replaced = m_replaced.constFind(entryID);
    return replaced != m_replaced.cend() ? replaced.value() : m_rows->rowModel(entryID);
}

int EntryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows->items.size());
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows->items.size())
        return QVariant();
    const TableRowItem& item = m_rows->items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (item.kind == Kind::header)
            return m_rows->headerTitles.value(item.headerDate);
        if (const EntryListDTORef row = modelOf(item.uuid))
            return row->title.isEmpty() ? tr("Untitled Entry") : row->title;
        return QVariant();
    case Qt::SizeHintRole:
        return QSize(0, item.kind == Kind::header ? headerHeight : entryHeight);
    case KindRole:
        return int(item.kind);
    case EntryIdRole:
        return item.kind == Kind::entry ? QVariant(item.uuid) : QVariant();
    case HeaderDateRole:
        // The stored milliseconds are given as a UTC time, so a month starting at midnight two
        // hours ahead of UTC reads as 22:00 on the day before.
        return item.kind == Kind::header ? QVariant(QDateTime::fromMSecsSinceEpoch(item.headerDate, Qt::UTC))
                                         : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags EntryTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Month headers cannot be selected: clicks and the arrow keys never land on them.
    return isHeader(index.row()) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool EntryTableModel::isHeader(int row) const {
    return row >= 0 && row < m_rows->items.size() && m_rows->items.at(row).kind == Kind::header;
}

std::optional<QUuid> EntryTableModel::entryID(int row) const {
    if (row < 0 || row >= m_rows->items.size() || m_rows->items.at(row).kind != Kind::entry)
        return std::nullopt;
    return m_rows->items.at(row).uuid;
}

EntryListDTORef EntryTableModel::rowModel(int row) const {
    const auto id = entryID(row);
    return id ? modelOf(*id) : nullptr;
}

QString EntryTableModel::headerTitle(int row) const {
    return isHeader(row) ? m_rows->headerTitles.value(m_rows->items.at(row).headerDate) : QString();
}

int EntryTableModel::rowOf(const QUuid& entryID) const {
    return m_rows->rowOf(entryID);
}

int EntryTableModel::headerRowFor(int row) const {
    // Finds the last header at or above the row, which needs headerRows in ascending order. With
    // headers at 0, 4 and 9, row 6 gives 4, row 4 gives itself, and -1 gives -1.
    const auto after = std::upper_bound(m_rows->headerRows.cbegin(), m_rows->headerRows.cend(), row);
    return after == m_rows->headerRows.cbegin() ? -1 : *(after - 1);
}
