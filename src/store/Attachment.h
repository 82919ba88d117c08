#pragma once

#include "store/AttachmentType.h"
#include "store/PersistentModel.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

class JournalEntry;

// A media record: the name of a file in the media folder and its kind. Deleting the record
// leaves the file on disk.
class Attachment : public PersistentModel {
    Q_OBJECT
public:
    static constexpr EntityKind staticEntityKind = EntityKind::Attachment;
    class Key {
        Key() = default;
        friend class Attachment;
    };
    explicit Attachment(Key) {}

    // A new record with a fresh id, created now, belonging to no entry. Not inserted anywhere.
    static std::shared_ptr<Attachment> make(const QString& filename, AttachmentType type);

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    QUuid id() const { return m_id; }
    void setId(const QUuid& value);
    QString typeRaw() const { return m_typeRaw; }
    void setTypeRaw(const QString& value);
    QString filename() const { return m_filename; }
    void setFilename(const QString& value);
    QDateTime creationDate() const { return m_creationDate; }
    void setCreationDate(const QDateTime& value);

    // video for "video", pdf for "pdf", photo for anything else ("gif" included).
    AttachmentType type() const;

    std::shared_ptr<JournalEntry> entry();
    qint64 entryRowid() const;
    // Moves the record to another entry's list (or to none).
    void setEntry(const std::shared_ptr<JournalEntry>& value);

    QVariant fieldValue(int index) const override;
    std::vector<std::shared_ptr<PersistentModel>> relatedModels(int) override { return {}; }

    enum Field { fId, fTypeRaw, fFilename, fCreationDate, fEntry };

signals:
    void idChanged();
    void typeRawChanged();
    void filenameChanged();
    void creationDateChanged();
    void entryChanged();

private:
    friend class JournalEntry;
    friend class ModelContext;
    friend class SaveInSteps;

    void bindColumns(SqliteStatement& statement, int firstParameter) const override;
    void readColumns(const SqliteStatement& statement, int firstColumn) override;
    void restoreFieldValue(int index, const QVariant& value) override;
    void setRelatedModels(int, std::vector<std::shared_ptr<PersistentModel>>) override {}
    bool isRelatedLoaded(int) const override { return true; }
    void forgetRelationships() override;
    void setToOneTarget(int index, std::shared_ptr<PersistentModel> target) override;
    void unlinkFromRelated() override;

    QUuid m_id;
    QString m_typeRaw;
    QString m_filename;
    QDateTime m_creationDate;
    ToOneLink<JournalEntry> m_entry;
};
