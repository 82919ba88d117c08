#pragma once

#include <QAbstractListModel>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Journal;

// The sidebar's journal rows: one per journal, in the window's order, with the journal's colour,
// name, count and highlight. Rows can be dragged to a new place; the model reports the wish and
// leaves the reordering (and its save) to its owner.
class JournalRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ColorRole = Qt::UserRole + 1, // QColor of the journal's colour text
        CountRole,                    // int shown in the badge; invalid while not known yet
        HighlightedRole,              // bool
        JournalIdRole,                // QUuid
    };

    using CountFunction = std::function<std::optional<int>(const Journal&)>;
    using HighlightFunction = std::function<bool(const Journal&)>;

    JournalRowsModel(CountFunction count, HighlightFunction highlighted, QObject* parent = nullptr);

    void setJournals(const std::vector<std::shared_ptr<Journal>>& journals);
    const std::vector<std::shared_ptr<Journal>>& journals() const { return m_journals; }
    std::shared_ptr<Journal> journalAt(int row) const;
    // Counts or highlights changed: every row draws again.
    void refreshRows();
    // One journal's name, colour or symbol changed: its row draws again.
    void refreshJournal(const Journal* journal);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // Rows dropped at `destination` (a row counted before the move; the row count means the
    // end). Delivered after the drop has finished, never inside it.
    void moveRequested(const QList<int>& sourceRows, int destination);

private:
    std::vector<std::shared_ptr<Journal>> m_journals;
    CountFunction m_count;
    HighlightFunction m_highlighted;
};
