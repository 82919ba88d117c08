#include "window/TrashEntriesModel.h"

#include "store/Journal.h"
#include "store/JournalEntry.h"

void TrashEntriesModel::setEntries(std::vector<std::shared_ptr<JournalEntry>> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

std::shared_ptr<JournalEntry> TrashEntriesModel::entryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_entries.size()))
        return nullptr;
    return m_entries.at(static_cast<size_t>(row));
}

int TrashEntriesModel::rowOf(const QUuid& entryID) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->id() == entryID)
            return static_cast<int>(i);
    }
    return -1;
}

int TrashEntriesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant TrashEntriesModel::data(const QModelIndex& index, int role) const {
    const auto entry = entryAt(index.row());
    if (!index.isValid() || !entry)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // Only the empty title is replaced; a title of blanks shows as it is.
        const QString title = entry->title();
        return title.isEmpty() ? tr("Untitled Entry") : title;
    }
    case JournalLineRole: {
        const auto journal = entry->journal();
        return journal ? tr("From: ") + journal->name() : QString();
    }
    case EntryIdRole:
        return entry->id();
    default:
        return {};
    }
}
