#pragma once

#include "platform/KeptNotices.h"
#include "store/StoreRecovery.h"

#include <QObject>
#include <QStringList>

#include <memory>

class AppLockManager;
class ContentView;
class StartupRecovery;
class ModelContainer;
class QSessionManager;
class QWidget;
class TerminationSignals;

// The application object: opens the store, starts the temporary-folder sweep and shows the one
// main window. Created once by main() on the main thread.
class QuillnestApp : public QObject {
    Q_OBJECT
public:
    QuillnestApp();
    ~QuillnestApp() override;

    // Opens the store, moving an unreadable one aside and making a fresh one once. Ends the
    // process when that fails too, or, leaving every file untouched, when the store is busy in
    // another process or newer than this program, or its disk is full, read-only or failing
    // (with a dialog saying so where there is a screen).
    static std::shared_ptr<ModelContainer>
    makeSharedModelContainer(const StoreRecovery::Opener& opener = ModelContainer::open);
    // The same, also telling where an unreadable store was moved (empty when it was not).
    static StoreRecovery::Outcome openSharedStore(const StoreRecovery::Opener& opener = ModelContainer::open);

    // What the user is told when this start, or an earlier one, moved an unreadable store aside
    // and the user has not dismissed the notice saying so; empty otherwise.
    QString storeNotice() const { return m_storeNotice; }
    // Shows that notice in a dialog over `parent`, once in this run; nothing when there is none
    // (left). Its stores count as told once the user dismisses it.
    void presentStoreNotice(QWidget* parent);

    // What this start put back of the writing a crash left unsaved, for the user; empty when
    // nothing. Kept until the user dismisses it; shown once over the window
    // (presentRecoveryNotice).
    QString recoveryNotice() const { return m_recoveryNotice; }
    void presentRecoveryNotice(QWidget* parent);
    // The notices of earlier runs that ended before the user dismissed them (KeptNotices): shown
    // again over `parent`, once in this run.
    QList<KeptNotices::Notice> undismissedNotices() const { return m_undismissedNotices; }
    void presentUndismissedNotices(QWidget* parent);
    // Said at start when the store could be opened for reading only.
    QString readOnlyNotice() const { return m_readOnlyNotice; }

    // Ends the program as closing its window does, without asking: the drafts are written (and
    // kept in their recovery files when they cannot be saved), then the application quits.
    // SIGTERM, SIGINT and SIGHUP end it this way.
    void endSession();

    // Shows the main window with its menu, where and as large as the last run left it.
    void show();
    // "Quit" (Ctrl+Q): the window closes as when the user closes it (the drafts are written, a
    // failing save is asked about and may keep the window), then the program ends.
    void quit();

    std::shared_ptr<ModelContainer> sharedModelContainer() const { return m_sharedModelContainer; }
    // What this start put right of an earlier run, and the imports it asks the user about.
    StartupRecovery* recovery() const { return m_recovery; }
    ContentView* window() const { return m_window.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sceneMovedToBackground();
    // Ends the running event loop, whatever other window would refuse to close.
    void endEventLoop();
    // The recovery step of the start: drafts left in recovery files go back into the store.
    void recoverUnsavedDrafts();
    // The window is about to close: drafts that cannot be saved make it ask first. False when
    // the user chose to stay.
    bool mayClose();
    void commitData(QSessionManager& manager);

    AppLockManager& m_lockManager;
    std::shared_ptr<ModelContainer> m_sharedModelContainer;
    QString m_storeNotice;
    QStringList m_movedStores; // named by m_storeNotice
    StartupRecovery* m_recovery = nullptr;
    QString m_recoveryHeadline;
    QString m_recoveryNotice;
    QString m_recoveryNoticeID; // as kept until dismissed
    QList<KeptNotices::Notice> m_undismissedNotices;
    QString m_readOnlyNotice;
    TerminationSignals* m_terminationSignals = nullptr;
    bool m_isEnding = false;
    std::unique_ptr<ContentView> m_window;
};
