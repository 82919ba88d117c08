#pragma once

#include "store/PersistentModel.h"

#include <QString>

class JournalEntry;
class ModelContext;

// A tag. Its name is unique in the store, compared exactly ("Work" and "work" are two tags).
// Create tags through findOrCreate so a name is never inserted twice.
class Tag : public PersistentModel {
    Q_OBJECT
public:
    static constexpr EntityKind staticEntityKind = EntityKind::Tag;
    class Key {
        Key() = default;
        friend class Tag;
    };
    explicit Tag(Key) {}

    // A new tag with no entries. Not inserted anywhere.
    static std::shared_ptr<Tag> make(const QString& name);
    // The context's tag of exactly this name (pending or stored), or a new one inserted now.
    static std::shared_ptr<Tag> findOrCreate(ModelContext& context, const QString& name);

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    QString name() const { return m_name; }
    // Throws StoreError (Constraint), with nothing changed, when another tag of the context has
    // exactly this name (pending or stored).
    void setName(const QString& value);

    // The entries carrying the tag; read from the store on each call (not kept in memory).
    std::vector<std::shared_ptr<JournalEntry>> entries();

    QVariant fieldValue(int index) const override;
    std::vector<std::shared_ptr<PersistentModel>> relatedModels(int toManyIndex) override;

signals:
    void nameChanged();

private:
    friend class ModelContext;

    void bindColumns(SqliteStatement& statement, int firstParameter) const override;
    void readColumns(const SqliteStatement& statement, int firstColumn) override;
    void restoreFieldValue(int index, const QVariant& value) override;
    void setRelatedModels(int, std::vector<std::shared_ptr<PersistentModel>>) override {}
    bool isRelatedLoaded(int) const override { return false; }
    void forgetRelationships() override {}

    QString m_name;
};
