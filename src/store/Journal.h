#pragma once

#include "store/PersistentModel.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

class JournalEntry;

// A journal: a named, coloured collection of entries. Deleting a journal deletes its entries.
class Journal : public PersistentModel {
    Q_OBJECT
public:
    static constexpr EntityKind staticEntityKind = EntityKind::Journal;
    class Key {
        Key() = default;
        friend class Journal;
    };
    explicit Journal(Key) {}

    // A new journal with a fresh id, created now, with no entries. Not inserted anywhere.
    static std::shared_ptr<Journal> make(const QString& name, const QString& colorHex,
                                         const std::optional<QString>& iconName, qint64 sortOrder);

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    QUuid id() const { return m_id; }
    void setId(const QUuid& value);
    QString name() const { return m_name; }
    void setName(const QString& value);
    QString colorHex() const { return m_colorHex; }
    void setColorHex(const QString& value);
    std::optional<QString> iconName() const { return m_iconName; }
    void setIconName(const std::optional<QString>& value);
    qint64 sortOrder() const { return m_sortOrder; }
    void setSortOrder(qint64 value);
    QDateTime creationDate() const { return m_creationDate; }
    void setCreationDate(const QDateTime& value);

    // The journal's entries, live and trashed, loaded from the store on first use.
    const std::vector<std::shared_ptr<JournalEntry>>& entries();
    // How many entries the journal holds, live and trashed: the loaded list's size when it is in
    // memory, otherwise one count by the store (pending changes included) that loads no entry.
    // 0 when the store cannot be read.
    qint64 entryCount();
    // Lets go of the loaded list of entries while the journal is saved as it is: the next use reads
    // it again (pending changes included). A long import calls it after its saves, so the entries
    // it stored are not all held in memory through this list.
    void releaseLoadedEntries();
    // Adds an entry to this journal (the same as setting the entry's journal).
    void appendEntry(const std::shared_ptr<JournalEntry>& entry);

    QVariant fieldValue(int index) const override;
    std::vector<std::shared_ptr<PersistentModel>> relatedModels(int toManyIndex) override;

signals:
    void idChanged();
    void nameChanged();
    void colorHexChanged();
    void iconNameChanged();
    void sortOrderChanged();
    void creationDateChanged();
    void entriesChanged();

private:
    friend class JournalEntry;
    friend class ModelContext;

    void bindColumns(SqliteStatement& statement, int firstParameter) const override;
    void readColumns(const SqliteStatement& statement, int firstColumn) override;
    void restoreFieldValue(int index, const QVariant& value) override;
    void setRelatedModels(int toManyIndex, std::vector<std::shared_ptr<PersistentModel>> models) override;
    bool isRelatedLoaded(int) const override { return m_entries.loaded; }
    void forgetRelationships() override;

    QUuid m_id;
    QString m_name;
    QString m_colorHex;
    std::optional<QString> m_iconName;
    qint64 m_sortOrder = 0;
    QDateTime m_creationDate;
    ToManyLink<JournalEntry> m_entries;
};
