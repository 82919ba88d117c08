#pragma once

#include "window/AuditEntryDTO.h"

#include <QAbstractListModel>

// The audit list as one flat list: for each journal section a header row (colour dot and
// journal name, not selectable) followed by its entry rows (title and date).
class AuditEntriesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1, // bool
        ColorRole,                       // QColor of a header's journal
        DateTextRole,                    // an entry row's date line
        EntryIdRole,                     // QUuid of an entry row
    };

    using QAbstractListModel::QAbstractListModel;

    void setSections(const QList<AuditJournalSectionDTO>& sections);
    const QList<AuditJournalSectionDTO>& sections() const { return m_sections; }
    int rowOf(const QUuid& entryID) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        int section;
        int entry; // -1 for the header
    };
    QList<AuditJournalSectionDTO> m_sections;
    QList<Row> m_rows;
};
