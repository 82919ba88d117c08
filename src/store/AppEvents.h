#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

class JournalEntry;
class Tag;

// The application's notifications, delivered synchronously on the main thread.
//
// "journalEntryUpdated": posted after the save it announces, with the changed entry when one
// entry changed, or with none for bulk changes (an observer that gets none treats every entry
// as possibly changed). "ShowAboutSheet": asks the main window for its About sheet.
// tagMerged: a tag was merged into another and deleted, after the save (and before the
// "journalEntryUpdated" that announces the re-tagged entries); views that filter by the merged
// tag follow it to the tag it went into.
// mediaFileReplaced: a media file was written anew under its name (MediaReplacement), after what
// was made from the old file went; views that show one of the attachments it stands for show it
// again as it is now.
class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents& instance();

    static void postJournalEntryUpdated(const std::shared_ptr<JournalEntry>& entry = nullptr);
    static void postShowAboutSheet();
    static void postTagMerged(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target);
    static void postMediaFileReplaced(const QString& filename, const QList<QUuid>& attachmentIDs);

signals:
    void journalEntryUpdated(const std::shared_ptr<JournalEntry>& entry);
    void showAboutSheet();
    void tagMerged(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target);
    void mediaFileReplaced(const QString& filename, const QList<QUuid>& attachmentIDs);

private:
    AppEvents() = default;
};
