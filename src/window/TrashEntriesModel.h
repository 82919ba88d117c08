#pragma once

#include <QAbstractListModel>
#include <QString>

#include <memory>
#include <vector>

class JournalEntry;

// The rows of the trash list: the trashed entries of the main context, most recently trashed
// first. Each row shows the entry's title ("Untitled Entry" when empty) and, when it has one,
// its journal ("From: <name>").
//
// A new list is reported precisely: rows that left are removed, new ones inserted, rows whose
// text changed announced; the rows in between stay, so the view keeps its scroll position and
// selection. The model resets only when no row of the old list is in the new one.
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
    // What a row showed when it was last reported, to tell which rows changed.
    struct Shown {
        QString title;
        QString journalLine;
        bool operator==(const Shown&) const = default;
    };
    static Shown shownOf(JournalEntry& entry);
    // Removes the rows of `m_entries` not in `kept`, then inserts the entries of `entries` not in
    // `keptNew`, at their places. Both flag lists index their own list.
    void removeRows(const std::vector<bool>& kept);
    void insertRows(const std::vector<std::shared_ptr<JournalEntry>>& entries,
                    const std::vector<bool>& keptNew);

    std::vector<std::shared_ptr<JournalEntry>> m_entries;
    std::vector<Shown> m_shown;
};
