#include "editor/DraftRecovery.h"

#include "editor/DraftKeeper.h"
#include "editor/EntryDrafts.h"
#include "editor/MediaImporter.h"
#include "markdown/PreviewSnippet.h"
#include "platform/Clock.h"
#include "platform/ConsoleLine.h"
#include "store/ConflictedCopy.h"
#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/TrashEmptying.h"

#include <QDir>
#include <QFile>

namespace {

QString quoted(const QString& title) {
    return title.trimmed().isEmpty() ? QStringLiteral("An untitled entry")
                                     : QStringLiteral("“%1”").arg(title.trimmed());
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

bool equalsStored(const EntryDrafts& drafts, JournalEntry& entry) {
    return (!drafts.has(EntryDrafts::titleField) || drafts.title == entry.title()) &&
           (!drafts.has(EntryDrafts::bodyField) || drafts.body == entry.bodyText()) &&
           (!drafts.has(EntryDrafts::moodField) || drafts.mood == entry.mood());
}

// Whether no draft field was changed by anyone else meanwhile: each stored value is still the one
// its draft started from, or already the draft itself.
bool nothingChangedMeanwhile(const EntryDrafts& drafts, JournalEntry& entry) {
    const auto unchanged = [](bool isDraft, const auto& stored, const auto& base, const auto& draft) {
        return !isDraft || stored == base || stored == draft;
    };
    return unchanged(drafts.has(EntryDrafts::titleField), entry.title(), drafts.baseTitle, drafts.title) &&
           unchanged(drafts.has(EntryDrafts::bodyField), entry.bodyText(), drafts.baseBody, drafts.body) &&
           unchanged(drafts.has(EntryDrafts::moodField), entry.mood(), drafts.baseMood, drafts.mood);
}

std::shared_ptr<JournalEntry> storedEntry(ModelContext& context, const QUuid& id) {
    const auto found =
        context.fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
    return found.empty() ? nullptr : found.front();
}

// The id of the copy made from a recovery file's bytes: the same file gives the same id at every
// start, so a copy made by a start that ended before it removed the file is found, not made again.
QUuid copyID(const QByteArray& file) {
    static const QUuid recoveredCopies(QStringLiteral("{8d0c2a4e-5b1f-4c63-9a7e-3f1b6d2e9c40}"));
    return QUuid::createUuidV5(recoveredCopies, file);
}

// Moves an unreadable recovery file aside (so it is not read again at every start) and returns where
// it is now.
QString moveAside(const QString& path) {
    const QString aside = path + QStringLiteral(".unreadable-") +
                          Clock::now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(path, aside))
        return aside;
    return path;
}

QString inJournal(const JournalEntry& entry) {
    const auto journal = const_cast<JournalEntry&>(entry).journal();
    return journal ? QStringLiteral(" in “%1”").arg(journal->name()) : QString();
}

} // namespace

QString DraftRecovery::Report::headline() const {
    if (isEmpty())
        return QString();
    if (!recovered.isEmpty())
        return QStringLiteral("Unsaved writing was recovered.");
    return kept.isEmpty() ? QStringLiteral("Some unsaved writing could not be read.")
                          : QStringLiteral("Unsaved writing could not be saved yet.");
}

QString DraftRecovery::Report::notice() const {
    if (isEmpty())
        return QString();
    QStringList lines;
    if (!recovered.isEmpty()) {
        lines << QStringLiteral(
            "Quillnest found writing that had not been saved when it last ended, and put it back:");
        for (const QString& line : recovered)
            lines << QStringLiteral("• ") + line;
    }
    if (!kept.isEmpty()) {
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral("Kept, and saved as soon as saving works again:");
        for (const QString& line : kept)
            lines << QStringLiteral("• ") + line;
    }
    if (!unreadable.isEmpty()) {
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral(
            "Some writing that had not been saved could not be read: its recovery file is "
            "damaged. It was put aside, unchanged, at:");
        for (const QString& path : unreadable)
            lines << QStringLiteral("• ") + path;
    }
    return lines.join(QLatin1Char('\n'));
}

DraftRecovery::Report DraftRecovery::recover(ModelContext& context) {
    Report report;
    const QString folder = DraftKeeper::recoveryFolderFor(context.container().storePath());
    const QDir dir(folder);
    if (!dir.exists())
        return report;
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        QFile file(path);
        QByteArray bytes;
        std::optional<EntryDrafts> drafts;
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
            drafts = EntryDrafts::fromJson(bytes);
        }
        file.close();
        if (!drafts) {
            // Not ours to judge or to delete: put aside where a person can look at it.
            const QString aside = moveAside(path);
            report.unreadable << (aside == path
                                      ? QDir::toNativeSeparators(path) +
                                            QStringLiteral(" (left where it was: it could not be moved)")
                                      : QDir::toNativeSeparators(aside));
            printConsoleLine(
                aside == path
                    ? QStringLiteral("❌ The recovery file %1 could not be read; it was left as it is.")
                          .arg(path)
                    : QStringLiteral("❌ The recovery file %1 could not be read; it was moved to %2.")
                          .arg(path, aside));
            continue;
        }
        const ModelContext::PendingMark mark = context.markPendingChanges();
        QString recovered;
        QString outcome;
        QString title = drafts->has(EntryDrafts::titleField) ? drafts->title : drafts->baseTitle;
        std::shared_ptr<JournalEntry> entry;
        try {
            entry = storedEntry(context, drafts->entryID);
            title = drafts->version(entry.get()).title;
            const QUuid madeCopy = copyID(bytes);
            if (storedEntry(context, madeCopy)) {
                outcome = QStringLiteral("already kept as a copy");
            } else if (entry && equalsStored(*drafts, *entry)) {
                outcome = QStringLiteral("already saved");
            } else if (entry && !entry->trashedDate() && nothingChangedMeanwhile(*drafts, *entry)) {
                EntryDraftWriteBack::apply(*entry, *drafts, context);
                MediaImporter::attachUnrecorded(*entry, context);
                recovered = QStringLiteral("%1: the unsaved text is back in the entry.").arg(quoted(title));
                outcome = QStringLiteral("put back into the entry");
            } else {
                const ConflictedCopy::Version version = drafts->version(entry.get());
                std::shared_ptr<JournalEntry> copy;
                if (entry && entry->trashedDate()) {
                    // Where the user finds it: live, beside where the entry was (the trash is
                    // emptied of old entries at each start).
                    copy = ConflictedCopy::insertCopy(*entry, version, context);
                    copy->setTrashedDate(std::nullopt);
                    copy->setModifiedDate(Clock::now());
                    outcome = QStringLiteral("kept as a copy, the entry is in the trash");
                    // The notice is read after this start's purge of the trash: an entry it
                    // removes is said to be gone, not in the Trash.
                    recovered =
                        TrashEmptying::isRemovedAtLaunch(*entry, context.container().storePath(),
                                                         Clock::now())
                            ? QStringLiteral("%1 was in the Trash and is now deleted for good; the "
                                             "unsaved text is kept as “%2”%3.")
                                  .arg(quoted(entry->title()), copy->title(), inJournal(*copy))
                            : QStringLiteral("%1 is in the Trash; the unsaved text is kept as “%2”%3.")
                                  .arg(quoted(entry->title()), copy->title(), inJournal(*copy));
                } else if (entry) {
                    copy = ConflictedCopy::insertCopy(*entry, version, context);
                    outcome = QStringLiteral("kept as a conflicted copy, the entry had changed since");
                    recovered =
                        QStringLiteral("%1 had changed since; the unsaved text is kept beside it as “%2”.")
                            .arg(quoted(entry->title()), copy->title());
                } else {
                    copy = EntryDraftWriteBack::keepAsNewEntry(*drafts, nullptr, context);
                    outcome = QStringLiteral("kept as a new entry, the entry is gone");
                    recovered = QStringLiteral("%1 is gone; the unsaved text is kept as “%2”%3.")
                                    .arg(quoted(version.title), copy->title(), inJournal(*copy));
                }
                copy->setId(madeCopy);
                copy->setPreviewSnippet(makePreviewSnippet(copy->bodyText()));
                MediaImporter::attachUnrecorded(*copy, context);
            }
            context.save();
        } catch (const StoreError& error) {
            context.rollback(mark);
            printConsoleLine(QStringLiteral("❌ The unsaved text of entry %1 could not be recovered now: %2")
                                 .arg(uuidText(drafts->entryID), error.description()));
            const QString reason = EntryDraftWriteBack::failureReason(error);
            report.kept << QStringLiteral("%1: %2").arg(quoted(title), reason);
            // Unsaved as after a failed write-back: the editor opens the entry with these drafts
            // (so typing there goes on from them instead of writing over their file), shows the
            // failure and saves them once it can.
            if (entry)
                DraftKeeper::of(context).recordFailedSave(entry, *drafts, reason);
            continue;
        }
        // After any write of these drafts the keeper may still hold, so that none comes after.
        DraftKeeper& keeper = DraftKeeper::of(context);
        keeper.clearFailedSave(drafts->entryID);
        keeper.waitUntilWritten();
        QFile::remove(path);
        printConsoleLine(QStringLiteral("Recovered the unsaved text of entry %1: %2.")
                             .arg(uuidText(drafts->entryID), outcome));
        if (!recovered.isEmpty())
            report.recovered << recovered;
    }
    return report;
}
