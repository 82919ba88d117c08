/*
 * Settles jobs whose logs outlived the process that ran them. The kind of job decides the path
 * through recover: a restore is cleaned up, a backup goes to BackupFolderSwap, and an import is
 * measured by what it has in the store. An import with nothing there is cleared at once; another
 * is returned with its log still in place, and ends when the caller passes it to removeImport or
 * keepImport. Store changes are saved before media files are deleted and the log goes last, so a
 * stop in between leaves a log for the next start to work from.
 */
#include "importexport/UnfinishedJobs.h"

#include "importexport/BackupFolderSwap.h"
#include "importexport/JobLog.h"
#include "platform/ConsoleLine.h"
#include "store/Attachment.h"
#include "store/DeletionTombstones.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/LocalMediaManager.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Tag.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace UnfinishedJobs {

namespace {

// One row is enough to decide, hence the limit. Code that takes records out saves before it asks,
// so that their rows no longer count as a use. A StoreError passes to the caller, which must not
// read it as "unused".
bool isUsed(ModelContext& context, const QString& name) {
    return !context.query(QStringLiteral("SELECT 1 FROM Attachment WHERE filename = ? LIMIT 1"), {name})
                .empty();
}

// What a log with a damaged line still allows: an import into a journal made for it, which its
// first line names, is that journal, whatever the unreadable lines held; it is offered like any
// other (the files and tags those lines named stay). Anything else might be left half put right.
bool answerableWhenDamaged(const JobLog::Record& record) {
    // All three must hold. A journal id that is absent or malformed parses to a null QUuid, and
    // without an id there is no journal to offer.
    return record.kind == JobLog::Kind::import &&
           record.details.value(QStringLiteral("journalMadeForImport")).toBool() &&
           !QUuid::fromString(record.details.value(QStringLiteral("journal")).toString()).isNull();
}

UnfinishedImport importOf(const JobLog::Record& record) {
    UnfinishedImport import;
    import.logPath = record.path;
    import.journalID = QUuid::fromString(record.details.value(QStringLiteral("journal")).toString());
    import.journalName = record.details.value(QStringLiteral("journalName")).toString();
    import.journalMadeForImport = record.details.value(QStringLiteral("journalMadeForImport")).toBool();
    import.entryIDs = record.values(QStringLiteral("entry"));
    import.tagNames = record.values(QStringLiteral("tag"));
    import.mediaNames = record.values(QStringLiteral("media"));
    import.partlyUnreadable = record.damaged;
    // A fill-in line that does not parse is skipped, so filledIn can be shorter than the list of
    // lines in the log.
    for (const QString& line : record.values(QStringLiteral("filled"))) {
        if (const auto fillIn = ImportUndoLog::readFillInLine(line))
            import.filledIn << *fillIn;
    }
    return import;
}

// The media records of a fill-in that are in the store.
std::vector<std::shared_ptr<Attachment>> storedAttachments(const ImportUndoLog::FillIn& fillIn,
                                                           ModelContext& context) {
    // An id without a record in the store adds nothing, so an empty result means that no media of
    // this fill-in was stored.
    std::vector<std::shared_ptr<Attachment>> stored;
    for (const QUuid& id : fillIn.attachmentIDs) {
        for (const auto& attachment :
             context.fetch(FetchDescriptor<Attachment>(Predicate::equal(QStringLiteral("id"), QVariant(id)))))
            stored.push_back(attachment);
    }
    return stored;
}

// Counts fill-ins, not media records: one that names three attachments, two of them stored, adds
// 1, and one with none stored adds 0.
qint64 storedFillIns(const UnfinishedImport& import, ModelContext& context) {
    qint64 count = 0;
    for (const ImportUndoLog::FillIn& fillIn : import.filledIn)
        count += storedAttachments(fillIn, context).empty() ? 0 : 1;
    return count;
}

// The import's entries the store holds: those it made, and, for a journal it made, any other
// entry of that journal.
std::vector<std::shared_ptr<JournalEntry>> storedEntries(const UnfinishedImport& import,
                                                         ModelContext& context) {
    std::vector<std::shared_ptr<JournalEntry>> entries;
    // The comparison below is between strings and case-sensitive, so an entry matches only if the
    // log holds its id in the same form: upper case, without braces.
    QSet<QString> made(import.entryIDs.begin(), import.entryIDs.end());
    const auto journals = context.fetch(
        FetchDescriptor<Journal>(Predicate::equal(QStringLiteral("id"), QVariant(import.journalID))));
    for (const auto& journal : journals) {
        for (const auto& entry : journal->entries()) {
            if (import.journalMadeForImport ||
                made.contains(entry->id().toString(QUuid::WithoutBraces).toUpper()))
                entries.push_back(entry);
        }
    }
    return entries;
}

// Gives null when the store has no journal with this id, as when the import was cut short before
// its journal was saved; callers test for that.
std::shared_ptr<Journal> journalOf(const UnfinishedImport& import, ModelContext& context) {
    const auto journals = context.fetch(
        FetchDescriptor<Journal>(Predicate::equal(QStringLiteral("id"), QVariant(import.journalID))));
    return journals.empty() ? nullptr : journals.front();
}

} // namespace

void removeUnusedMedia(ModelContext& context, const QStringList& names) {
    const LocalMediaManager& media = LocalMediaManager::shared();
    for (const QString& name : names) {
        // A name that gives no path, or whose file is already gone, is passed over, so the same
        // names can be handed in again after an earlier clean-up was cut short.
        const auto path = media.mediaFilePath(name);
        if (!path || !QFile::exists(*path))
            continue;
        // A thumbnail lives as long as its picture: "thumb_a.jpg" loses its six-character prefix
        // and is judged by "a.jpg". The full name is asked about too, because a media record may
        // itself hold a file name that begins with "thumb_".
        const QString owner = name.startsWith(QLatin1String("thumb_")) ? name.mid(6) : name;
        try {
            if (isUsed(context, owner) || (owner != name && isUsed(context, name)))
                continue;
        } catch (const StoreError&) {
            continue; // unknown: the file stays
        }
        QFile::remove(*path);
    }
}

QList<UnfinishedImport> recover(ModelContext& context, QList<JobLog::DamagedLog>* damaged) {
    QList<UnfinishedImport> imports;
    QList<JobLog::DamagedLog> unreadable;
    // Two groups come back: records that could be read, at least in part, and logs that could not,
    // which are only reported here.
    const QList<JobLog::Record> records = JobLog::unfinished(&unreadable);
    for (const JobLog::DamagedLog& log : std::as_const(unreadable))
        printConsoleLine(QStringLiteral("A job log could not be read; it was kept at %1").arg(log.path));
    if (damaged)
        *damaged << unreadable;
    for (const JobLog::Record& record : records) {
        if (record.damaged && !answerableWhenDamaged(record)) {
            // Nothing is undone for this record, since acting on half a list could leave the job
            // half put right. It is kept, reported, and the loop moves on.
            const JobLog::DamagedLog log = JobLog::keepAside(record);
            printConsoleLine(QStringLiteral("A job log could not be read; it was kept at %1").arg(log.path));
            if (damaged)
                damaged->append(log);
            continue;
        }
        if (record.damaged)
            printConsoleLine(
                QStringLiteral("Part of a job log could not be read: %1. It names the journal made for its "
                               "import, which is put right as a whole.")
                    .arg(record.path));
        // Each record has its own try block, so a store failure on one job does not keep the
        // others from being looked at.
        try {
            switch (record.kind) {
            case JobLog::Kind::restore: {
                // A restore saves once, at its end: before that its files have no record; after
                // it they are used and stay.
                removeUnusedMedia(context, record.values(QStringLiteral("media")));
                const QUuid journalID =
                    QUuid::fromString(record.details.value(QStringLiteral("journal")).toString());
                // Whether the journal is in the store tells if the restore had saved. A null id
                // skips the query and counts as not saved; the answer only chooses the message
                // below.
                const bool stored = !journalID.isNull() &&
                                    context.fetchCount(FetchDescriptor<Journal>(
                                        Predicate::equal(QStringLiteral("id"), QVariant(journalID)))) > 0;
                // Reached only once the count above has worked; if it throws, the log is still
                // there for the next start.
                JobLog::remove(record.path);
                printConsoleLine(
                    stored ? QStringLiteral("A restore that was cut short after it was saved is whole: "
                                            "“%1” was kept.")
                                 .arg(record.details.value(QStringLiteral("journalName")).toString())
                           : QStringLiteral("A restore that did not finish was taken back."));
                break;
            }
            case JobLog::Kind::backup:
                // The log is deleted only when the folder recovery reports success; otherwise it
                // stays and the backup is taken up again at the next start.
                if (BackupFolderSwap::recover(record))
                    JobLog::remove(record.path);
                break;
            case JobLog::Kind::import: {
                UnfinishedImport import = importOf(record);
                import.storedEntries = qint64(storedEntries(import, context).size());
                import.storedFillIns = storedFillIns(import, context);
                // Both counts matter: a re-import may have added no entry and still have brought
                // media into entries that were there, and then the user must be asked.
                if (import.storedEntries == 0 && import.storedFillIns == 0) {
                    // Nothing of it reached the store: an empty journal made for it goes too.
                    if (import.journalMadeForImport) {
                        if (const auto journal = journalOf(import, context)) {
                            context.remove(journal);
                            // Saved before the media and the log go: if this throws, both are
                            // still there and the handler below rolls the removal back.
                            context.save();
                        }
                    }
                    removeUnusedMedia(context, import.mediaNames);
                    JobLog::remove(record.path);
                    break;
                }
                // The log is left alone here, because it is what brings the question back at the
                // next start if the user gives no answer.
                imports.append(import);
                break;
            }
            }
        } catch (const StoreError& error) {
            // The store cannot tell now: the log stays for the next start.
            context.rollback();
            printConsoleLine(QStringLiteral("An unfinished job could not be looked at: ") +
                             error.description());
        }
    }
    return imports;
}

QString damagedLogNotice(const QList<JobLog::DamagedLog>& damaged) {
    QStringList lines;
    for (const JobLog::DamagedLog& log : damaged) {
        const QString path = QDir::toNativeSeparators(log.path);
        if (log.kind == QLatin1String("import")) {
            const QString journal = log.details.value(QStringLiteral("journalName")).toString();
            // Both values go in with one call to arg, so a journal name that itself contains "%2"
            // is shown as it is and not replaced by the path.
            lines << QStringLiteral("• An import into “%1”: entries it saved may still be in that journal. "
                                    "The record is kept at %2")
                         .arg(journal, path);
        } else if (log.kind == QLatin1String("backup")) {
            const QString folder = log.details.value(QStringLiteral("temporary")).toString();
            lines << QStringLiteral(
                         "• A backup: its unfinished hidden folder may still be at %1. The record is "
                         "kept at %2")
                         .arg(QDir::toNativeSeparators(folder), path);
        } else if (log.kind == QLatin1String("restore")) {
            lines << QStringLiteral(
                         "• A restore: media files it copied may still be in the media folder. The "
                         "record is kept at %1")
                         .arg(path);
        } else {
            lines << QStringLiteral("• A job of unknown kind. The record is kept at %1").arg(path);
        }
    }
    // The count picks the wording: one log gives "a job" and "it", two give "2 jobs" and "they".
    return QStringLiteral("Quillnest could not read the record of %1 that did not finish, so what %2 left "
                          "was not put right:\n%3")
        .arg(damaged.size() == 1 ? QStringLiteral("a job") : QStringLiteral("%1 jobs").arg(damaged.size()),
             damaged.size() == 1 ? QStringLiteral("it") : QStringLiteral("they"),
             lines.join(QLatin1Char('\n')));
}

std::optional<QString> removeImport(const UnfinishedImport& import, ModelContext& context) {
    // The mark is set before the first change, so that a failure rolls back to this point and not
    // further.
    const auto mark = context.markPendingChanges();
    QStringList mediaNames = import.mediaNames;
    try {
        if (import.partlyUnreadable) {
            // A file named only on a line that does not read is known by the record that uses it.
            for (const auto& entry : storedEntries(import, context)) {
                // Names are gathered while the records can still be reached, before the removals
                // below. Duplicates with the log's own names do no harm, as a file already deleted
                // is passed over.
                for (const auto& attachment : entry->attachments())
                    mediaNames << attachment->filename() << QStringLiteral("thumb_") + attachment->filename();
            }
        }
        if (import.journalMadeForImport) {
            if (const auto journal = journalOf(import, context)) {
                // The companion app may have seen the journal while the import ran.
                DeletionTombstones::recordDeletedJournalID(journal->id());
                context.remove(journal);
            }
        } else {
            // For a journal that was there before the import, storedEntries gives only the entries
            // the log names, so the user's other entries stay.
            for (const auto& entry : storedEntries(import, context))
                context.remove(entry);
        }
        // The media brought into entries that were there go, and each body is as it was, unless
        // it changed after the import wrote it (then the user's text stays as it is).
        for (const ImportUndoLog::FillIn& fillIn : import.filledIn) {
            for (const auto& attachment : storedAttachments(fillIn, context)) {
                // The file names are noted before the record is removed, since the clean-up after
                // the save works from names alone.
                mediaNames << attachment->filename() << QStringLiteral("thumb_") + attachment->filename();
                context.remove(attachment);
            }
            const auto entries = context.fetch(FetchDescriptor<JournalEntry>(
                Predicate::equal(QStringLiteral("id"), QVariant(fillIn.entryID))));
            for (const auto& entry : entries) {
                if (entry->bodyText() == fillIn.filledBody && fillIn.filledBody != fillIn.previousBody)
                    entry->setBodyText(fillIn.previousBody);
            }
        }
        for (const QString& name : import.tagNames) {
            const auto tags =
                context.fetch(FetchDescriptor<Tag>(Predicate::equal(QStringLiteral("name"), name)));
            // A tag the import made stays if an entry still carries it, for example one the user
            // has since given it to.
            for (const auto& tag : tags) {
                if (tag->entries().empty())
                    context.remove(tag);
            }
        }
        context.save();
    } catch (const StoreError& error) {
        context.rollback(mark);
        // The store's own words name the statement it ran: for the console only.
        printConsoleLine(QStringLiteral("The unfinished import could not be removed: ") +
                         error.description());
        // Returning here skips the clean-up below, so the media files and the log outlast a failed
        // removal and it can be tried again.
        return error.reasonForUser();
    }
    // Only after the save: earlier, the removed records would still count as uses, and a failed
    // save would leave records without their files.
    removeUnusedMedia(context, mediaNames);
    JobLog::remove(import.logPath);
    return std::nullopt;
}

void keepImport(const UnfinishedImport& import, ModelContext& context) {
    // No entry or tag is touched. Files the import placed but had not yet tied to a media record
    // go, and deleting the log ends the question.
    removeUnusedMedia(context, import.mediaNames);
    JobLog::remove(import.logPath);
}

} // namespace UnfinishedJobs
