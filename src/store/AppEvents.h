#pragma once

#include "store/EntryChange.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

class JournalEntry;
class Tag;

// The application's notifications, delivered synchronously on the main thread.
//
// "journalEntryUpdated": posted after the save it announces, with what changed (EntryChange):
// the changed entry when one entry changed, the entries of a bulk job's stretch when the job
// knows them, or none for a bulk change of possibly every entry (an observer that gets none
// treats every entry as possibly changed). A bulk job posts once per stretch or once per job,
// never once per record. Observers that take a JournalEntry pointer get the one entry, or none
// for any change of several. "ShowAboutSheet": asks the main window for its About sheet.
// tagMerged: a tag was merged into another and deleted, after the save (and before the
// "journalEntryUpdated" that announces the re-tagged entries); views that filter by the merged
// tag follow it to the tag it went into.
// writingKeptAsCopies: a sync merge brought a peer's version of entries holding writing of the
// user's that no peer had received; the entries stayed as the user has them and the peer's
// versions went into these conflicted copies (after the save, and after the
// "journalEntryUpdated" that announces them); the window tells the user where.
// journalEntryUpdateDelivered: right after each "journalEntryUpdated", once every observer has
// heard it (what one observer shows may wait for what the others did with it).
// mediaFileReplaced: a media file was written anew under its name (MediaReplacement), after what
// was made from the old file went; views that show one of the attachments it stands for show it
// again as it is now.
class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents& instance();

    // Posted by the door entries change through (EntryChanges) and nothing else in the program.
    static void postJournalEntryUpdated(const std::shared_ptr<JournalEntry>& entry = nullptr);
    // One announcement for the entries a stretch of a bulk job changed (nothing when none did).
    static void postJournalEntriesUpdated(std::vector<std::shared_ptr<JournalEntry>> entries);
    static void postShowAboutSheet();
    static void postTagMerged(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target);
    static void postMediaFileReplaced(const QString& filename, const QList<QUuid>& attachmentIDs);
    static void postWritingKeptAsCopies(const std::vector<std::shared_ptr<JournalEntry>>& copies);

signals:
    void journalEntryUpdated(const EntryChange& change);
    void journalEntryUpdateDelivered();
    void showAboutSheet();
    void tagMerged(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target);
    void mediaFileReplaced(const QString& filename, const QList<QUuid>& attachmentIDs);
    void writingKeptAsCopies(const std::vector<std::shared_ptr<JournalEntry>>& copies);

private:
    AppEvents() = default;
};
