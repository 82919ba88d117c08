#pragma once

#include "navigation/EntryListDTO.h"

#include <QAbstractListModel>
#include <QUuid>

// The cells of the media grid: the first rows of the filtered media list, one cell per row,
// identified by the entry. Growing the list by a page inserts the new cells; other changes of
// the sequence reset the grid; changed contents redraw their cells only.
class MediaGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EntryIdRole = Qt::UserRole + 1 };

    explicit MediaGridModel(QObject* parent = nullptr);

    void setRows(const EntryListRows& rows);
    EntryListDTORef rowModel(int row) const;
    const EntryListRows& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    EntryListRows m_rows;
};
