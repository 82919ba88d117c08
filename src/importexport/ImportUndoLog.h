#pragma once

#include "store/MediaCopy.h"
#include "store/PersistentIdentifier.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Attachment;
class JobLog;
class JournalEntry;
class ModelContext;
class Tag;

// What an import or a restore has added, so a failed run can take it back out: the entries
// (their media records go with them), the tags it created and the media files it wrote.
class ImportUndoLog {
public:
    // Also notes each entry and tag in the job's log on disk (before any save can store it), so
    // that the next start can take out what a job cut short left.
    void setJobLog(std::shared_ptr<JobLog> log) { m_jobLog = std::move(log); }

    const std::shared_ptr<JobLog>& jobLog() const { return m_jobLog; }
    // The job log's guard for the media files the job places (none without a log).
    MediaCopy::PlacementGuard mediaGuard() const;

    void addEntry(const std::shared_ptr<JournalEntry>& entry);
    void addTag(const std::shared_ptr<Tag>& tag);
    // Media records added to `entry`, an entry that was there before the job, whose body was
    // `previousBody` before the job linked them and `filledBody` after. Noted in the job's log as
    // ("filled", fillInLine(…)), so a job cut short can be taken back exactly.
    void addFilledIn(const std::shared_ptr<JournalEntry>& entry,
                     const std::vector<std::shared_ptr<Attachment>>& added, const QString& previousBody,
                     const QString& filledBody);

    // What a "filled" line of a job log holds: the entry, the media records added to it, and its
    // body before and after.
    struct FillIn {
        QUuid entryID;
        QList<QUuid> attachmentIDs;
        QString previousBody;
        QString filledBody;
    };
    static QString fillInLine(const FillIn& fillIn);
    static std::optional<FillIn> readFillInLine(const QString& line);
    // A media file written for `entry`'s media record.
    void addMediaFile(const QString& name, const std::shared_ptr<JournalEntry>& entry);

    // Holds the entries a save has stored by their row only, so a long job does not keep every
    // entry it added in memory; undo() reads them again from the store.
    void releaseStoredEntries();

    // Removes the entries still in the context, the created tags no other entry carries, and the
    // media records added to entries that were there before (their bodies as they were).
    // Records that were never saved simply leave. Records that were saved (by a checkpoint) are
    // deleted and the deletion saved; only then are their media files deleted, since a stored
    // media record must never point at a file that is gone. When that save fails, the stored
    // records stay as they were (nothing of the removal is left pending), their files stay, and
    // why the save failed is returned, in the user's words (StoreError::reasonForUser, to follow
    // a colon); the files of the records that were never saved are
    // deleted in any case. Never throws.
    std::optional<QString> undo(ModelContext& context);

private:
    std::shared_ptr<JobLog> m_jobLog;
    std::vector<std::shared_ptr<JournalEntry>> m_entries; // not stored yet when last released
    std::vector<PersistentIdentifier> m_storedEntries;
    std::vector<std::shared_ptr<Tag>> m_tags;
    std::vector<std::pair<QString, QUuid>> m_mediaFiles; // the file, and the entry it was written for
    struct FilledIn {
        std::shared_ptr<JournalEntry> entry;
        std::vector<std::shared_ptr<Attachment>> added;
        QString previousBody;
    };
    std::vector<FilledIn> m_filledIn;
};
