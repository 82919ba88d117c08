/*
 * Holds the rows the media grid draws and turns each new list into model signals. setRows()
 * compares the new list with the held one by entry id: a shorter or reordered list resets the
 * model, while a list that only grew at its end keeps the existing cells.
 */
#include "entrylist/MediaGridModel.h"

MediaGridModel::MediaGridModel(QObject* parent) : QAbstractListModel(parent) {}

void MediaGridModel::setRows(const EntryListRows& rows) {
    const auto sameEntries = [&](qsizetype count) {
        for (qsizetype i = 0; i < count; ++i) {
            if (rows.at(i)->uuid != m_rows.at(i)->uuid)
                return false;
        }
        return true;
    };
    const qsizetype kept = std::min(rows.size(), m_rows.size());
    if (!sameEntries(kept) || rows.size() < m_rows.size()) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // Collected while m_rows still holds the old rows to compare with, but emitted only after the
    // new ones are in place. Going from 60 rows to 120 with row 5 edited inserts 60 to 119, then
    // redraws 5.
    QList<int> changed;
    for (qsizetype i = 0; i < kept; ++i) {
        if (!EntryListRowsEquality::sameRow(rows.at(i), m_rows.at(i)))
            changed.append(int(i));
    }
    if (rows.size() > m_rows.size()) {
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(rows.size() - 1));
        m_rows = rows;
        endInsertRows();
    } else {
        m_rows = rows;
    }
    for (int row : std::as_const(changed))
        emit dataChanged(index(row), index(row));
}

EntryListDTORef MediaGridModel::rowModel(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int MediaGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MediaGridModel::data(const QModelIndex& index, int role) const {
    const EntryListDTORef row = index.isValid() ? rowModel(index.row()) : nullptr;
    if (!row)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return row->title;
    case EntryIdRole:
        return row->uuid;
    default:
        return QVariant();
    }
}
