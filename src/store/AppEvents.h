#pragma once

#include <QObject>

#include <memory>

class JournalEntry;

// The application's notifications, delivered synchronously on the main thread.
//
// "journalEntryUpdated": posted after the save it announces, with the changed entry when one
// entry changed, or with none for bulk changes (an observer that gets none treats every entry
// as possibly changed). "ShowAboutSheet": asks the main window for its About sheet.
class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents& instance();

    static void postJournalEntryUpdated(const std::shared_ptr<JournalEntry>& entry = nullptr);
    static void postShowAboutSheet();

signals:
    void journalEntryUpdated(const std::shared_ptr<JournalEntry>& entry);
    void showAboutSheet();

private:
    AppEvents() = default;
};
