#pragma once

#include <QAbstractListModel>

#include <memory>
#include <vector>

class JournalEntry;

// The rows of the trash list: the trashed entries of the main context, most recently trashed
// first. Each row shows the entry's title ("Untitled Entry" when empty) and, when it has one,
// its journal ("From: <name>").
class TrashEntriesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        JournalLineRole = Qt::UserRole + 1, // "From: <name>", or an empty text
        EntryIdRole,                        // QUuid
    };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(std::vector<std::shared_ptr<JournalEntry>> entries);
    const std::vector<std::shared_ptr<JournalEntry>>& entries() const { return m_entries; }
    std::shared_ptr<JournalEntry> entryAt(int row) const;
    int rowOf(const QUuid& entryID) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::shared_ptr<JournalEntry>> m_entries;
};
