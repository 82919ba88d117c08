#pragma once

#include "store/ModelContext.h"
#include "store/PersistentIdentifier.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class Tag;

// The tag manager's list and operations over the one tag list all journals share, without
// widgets. The rows are every tag of the context (unsaved inserts included) in name order
// (case-insensitive, in the current locale; equal names keep the store's order), filtered by the
// search text, each with the number of entries carrying it (trashed ones included). The list
// follows every change of the context's tags, made here or elsewhere, as it happens.
//
// The counts come from one grouped query of the store, corrected for unsaved link edits.
//
// Every rename, merge and delete is saved and then announced ("journalEntryUpdated" without an
// entry, after a merge first tagMerged), so the entry lists show the new names at once.
class TagManagerModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, CountRole };

    struct Row {
        std::shared_ptr<Tag> tag;
        QString name;
        int entryCount = 0;
    };

    explicit TagManagerModel(ModelContext& context, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);

    // Every tag in name order, unfiltered, with its count.
    const std::vector<Row>& allRows() const { return m_all; }
    // The rows shown: all rows, or those whose name contains the search text (ignoring case).
    const std::vector<Row>& filteredRows() const { return m_filtered; }
    std::shared_ptr<Tag> tagAt(int row) const;
    // The tags no entry carries, in name order.
    std::vector<std::shared_ptr<Tag>> unusedTags() const;
    // Every tag in name order except `source`: the targets a merge may choose.
    std::vector<std::shared_ptr<Tag>> mergeCandidates(const std::shared_ptr<Tag>& source) const;

    // Reads the tags and counts again (the model follows the context by itself).
    void reload();

    // White space and line breaks trimmed at both ends, then every "#" removed.
    static QString cleanTagName(const QString& name);
    // Adds the cleaned name as a new tag unless a tag has it already, ignoring case, and saves.
    // False when the cleaned name is empty or the save failed: the field then keeps its text.
    bool addTag(const QString& newTagName);
    // Gives the tag the cleaned name and saves. Nothing happens for an empty name; another tag's
    // exact name (two tags of one name could never be stored) changes nothing and says so
    // (saveFailed).
    void renameTag(const std::shared_ptr<Tag>& tag, const QString& newName);
    // Tags the source's entries with the target (once), deletes the source and saves.
    void mergeTags(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target);
    // Deletes the tag (its entries stay) and saves.
    void deleteTag(const std::shared_ptr<Tag>& tag);
    // Deletes every tag no entry carries, as they are now, and saves once.
    void deleteUnusedTags();

signals:
    // The rows were read again.
    void rowsReloaded();
    // A change could not be saved and was taken back; `reason` is why, in the user's words
    // (StoreError::reasonForUser), to follow a colon.
    void saveFailed(const QString& reason);

private:
    void applyFilter();
    // Saves, and when the save stored the change, announces it as a change of many entries
    // (unless `announce` is false: the caller announces). A failed save takes back what was
    // changed since `mark` (nothing of it may ride along in a later save of someone else's) and
    // says so (saveFailed).
    bool saveAndAnnounce(const ModelContext::PendingMark& mark, bool announce = true);

    QPointer<ModelContext> m_context;
    QString m_searchText;
    std::vector<Row> m_all;
    std::vector<Row> m_filtered;
    bool m_reloadQueued = false;
};
