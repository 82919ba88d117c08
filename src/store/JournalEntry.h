#pragma once

#include "store/Mood.h"
#include "store/PersistentModel.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

class Attachment;
class Journal;
class Tag;

// One dated entry of a journal: Markdown body, flags, place, weather, mood, media and tags.
// An entry is live while trashedDate has no value. Deleting an entry deletes its media records
// and unlinks its tags.
class JournalEntry : public PersistentModel {
    Q_OBJECT
public:
    static constexpr EntityKind staticEntityKind = EntityKind::JournalEntry;
    class Key {
        Key() = default;
        friend class JournalEntry;
    };
    explicit JournalEntry(Key) {}

    // A new entry with a fresh id, not starred or pinned, with no media and no tags. Not
    // inserted anywhere: inserting it puts it into the journal's entries.
    static std::shared_ptr<JournalEntry> make(const QString& title, const QString& bodyText,
                                              const QDateTime& creationDate,
                                              const std::optional<QDateTime>& modifiedDate,
                                              const std::shared_ptr<Journal>& journal);

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    QUuid id() const { return m_id; }
    void setId(const QUuid& value);
    QString title() const { return m_title; }
    void setTitle(const QString& value);
    QString bodyText() const { return m_bodyText; }
    void setBodyText(const QString& value);
    QDateTime creationDate() const { return m_creationDate; }
    void setCreationDate(const QDateTime& value);
    std::optional<QDateTime> modifiedDate() const { return m_modifiedDate; }
    void setModifiedDate(const std::optional<QDateTime>& value);
    std::optional<QDateTime> trashedDate() const { return m_trashedDate; }
    void setTrashedDate(const std::optional<QDateTime>& value);
    std::optional<QString> previewSnippet() const { return m_previewSnippet; }
    void setPreviewSnippet(const std::optional<QString>& value);
    bool isStarred() const { return m_isStarred; }
    void setIsStarred(bool value);
    bool isPinned() const { return m_isPinned; }
    void setIsPinned(bool value);
    std::optional<QString> weatherSummary() const { return m_weatherSummary; }
    void setWeatherSummary(const std::optional<QString>& value);
    std::optional<QString> deviceInfo() const { return m_deviceInfo; }
    void setDeviceInfo(const std::optional<QString>& value);
    std::optional<QString> originalUUID() const { return m_originalUUID; }
    void setOriginalUUID(const std::optional<QString>& value);
    std::optional<double> latitude() const { return m_latitude; }
    void setLatitude(const std::optional<double>& value);
    std::optional<double> longitude() const { return m_longitude; }
    void setLongitude(const std::optional<double>& value);
    std::optional<QString> locationName() const { return m_locationName; }
    void setLocationName(const std::optional<QString>& value);
    std::optional<QString> moodRaw() const { return m_moodRaw; }
    void setMoodRaw(const std::optional<QString>& value);

    // The mood whose raw value is moodRaw exactly; writing none removes the value.
    std::optional<Mood> mood() const;
    void setMood(const std::optional<Mood>& value);

    // The journal holding the entry (loaded on first use).
    std::shared_ptr<Journal> journal();
    // The journal's row without loading it (0 when none).
    qint64 journalRowid() const;
    void setJournal(const std::shared_ptr<Journal>& value);

    // Media records, loaded on first use. Appending sets the record's entry.
    const std::vector<std::shared_ptr<Attachment>>& attachments();
    void appendAttachment(const std::shared_ptr<Attachment>& attachment);
    void removeAttachment(const std::shared_ptr<Attachment>& attachment);

    // Tags, loaded on first use.
    const std::vector<std::shared_ptr<Tag>>& tags();
    void setTags(const std::vector<std::shared_ptr<Tag>>& tags);
    // Adds the tag unless the entry already carries it.
    void addTag(const std::shared_ptr<Tag>& tag);
    void removeTag(const std::shared_ptr<Tag>& tag);

    // The user's own writing changed the entry (UnsentWriting::note): the mark, with the digest
    // of the words before the change, is stored with the save that stores the change. The entry
    // becomes pending; no field changes.
    void noteUsersWriting(qint64 mark, const QByteArray& wordsBefore);
    // The mark waiting for the entry's next save, if any, and the words it was given before.
    std::optional<qint64> pendingWritingMark() const { return m_writingMark; }
    QByteArray pendingWritingBefore() const { return m_writingBefore; }
    // Title, body and mood as the store holds them (before the unsaved change); none for an entry
    // the store does not hold yet.
    struct Words {
        QString title;
        QString bodyText;
        std::optional<QString> moodRaw;
    };
    std::optional<Words> storedWords() const;

    QVariant fieldValue(int index) const override;
    std::vector<std::shared_ptr<PersistentModel>> relatedModels(int toManyIndex) override;

    enum Field {
        fId,
        fTitle,
        fBodyText,
        fCreationDate,
        fModifiedDate,
        fTrashedDate,
        fPreviewSnippet,
        fIsStarred,
        fIsPinned,
        fWeatherSummary,
        fDeviceInfo,
        fOriginalUUID,
        fLatitude,
        fLongitude,
        fLocationName,
        fJournal,
        fMoodRaw
    };
    enum Relationship { rAttachments, rTags };

signals:
    void idChanged();
    void titleChanged();
    void bodyTextChanged();
    void creationDateChanged();
    void modifiedDateChanged();
    void trashedDateChanged();
    void previewSnippetChanged();
    void isStarredChanged();
    void isPinnedChanged();
    void weatherSummaryChanged();
    void deviceInfoChanged();
    void originalUUIDChanged();
    void latitudeChanged();
    void longitudeChanged();
    void locationNameChanged();
    void journalChanged();
    void moodRawChanged();
    void attachmentsChanged();
    void tagsChanged();

private:
    friend class Attachment;
    friend class Journal;
    friend class Tag;
    friend class ModelContext;
    friend class SaveInSteps;

    void bindColumns(SqliteStatement& statement, int firstParameter) const override;
    void readColumns(const SqliteStatement& statement, int firstColumn) override;
    void restoreFieldValue(int index, const QVariant& value) override;
    // Every field takes the value `stored` holds (another context's record of the same row), its
    // signal told for each that changes; true when any did. Not a change of this record's.
    bool takeStoredValues(const JournalEntry& stored);
    void setRelatedModels(int toManyIndex, std::vector<std::shared_ptr<PersistentModel>> models) override;
    bool isRelatedLoaded(int toManyIndex) const override;
    void forgetRelationships() override;
    void setToOneTarget(int index, std::shared_ptr<PersistentModel> target) override;
    void unlinkFromRelated() override;

    QUuid m_id;
    QString m_title;
    QString m_bodyText;
    QDateTime m_creationDate;
    std::optional<QDateTime> m_modifiedDate;
    std::optional<QDateTime> m_trashedDate;
    std::optional<QString> m_previewSnippet;
    bool m_isStarred = false;
    bool m_isPinned = false;
    std::optional<QString> m_weatherSummary;
    std::optional<QString> m_deviceInfo;
    std::optional<QString> m_originalUUID;
    std::optional<double> m_latitude;
    std::optional<double> m_longitude;
    std::optional<QString> m_locationName;
    ToOneLink<Journal> m_journal;
    std::optional<QString> m_moodRaw;
    ToManyLink<Attachment> m_attachments;
    ToManyLink<Tag> m_tags;
    // Not a column: the store keeps marks in a table of their own, written with the entry.
    std::optional<qint64> m_writingMark;
    QByteArray m_writingBefore;
    mutable std::optional<qint64> m_writingMarkWritten; // the mark the last write of the entry stored
};
