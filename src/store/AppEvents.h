#pragma once

#include <QObject>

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
class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents& instance();

    static void postJournalEntryUpdated(const std::shared_ptr<JournalEntry>& entry = nullptr);
    static void postShowAboutSheet();
    static void postTagMerged(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target);

signals:
    void journalEntryUpdated(const std::shared_ptr<JournalEntry>& entry);
    void showAboutSheet();
    void tagMerged(const std::shared_ptr<Tag>& source, const std::shared_ptr<Tag>& target);

private:
    AppEvents() = default;
};
