#pragma once

#include "store/StoreRecovery.h"

#include <QObject>

#include <memory>

class AppLockManager;
class ContentView;
class ModelContainer;

// The application object: opens the store, starts the temporary-folder sweep and shows the one
// main window. Created once by main() on the main thread.
class QuillnestApp : public QObject {
    Q_OBJECT
public:
    QuillnestApp();
    ~QuillnestApp() override;

    // Opens the store, moving an unreadable one aside and making a fresh one once. Ends the
    // process when that fails too, or when the store is busy in another process or newer than
    // this program (those are left untouched).
    static std::shared_ptr<ModelContainer>
    makeSharedModelContainer(const StoreRecovery::Opener& opener = ModelContainer::open);

    // Shows the main window with its menu.
    void show();

    std::shared_ptr<ModelContainer> sharedModelContainer() const { return m_sharedModelContainer; }
    ContentView* window() const { return m_window.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sceneMovedToBackground();

    AppLockManager& m_lockManager;
    std::shared_ptr<ModelContainer> m_sharedModelContainer;
    std::unique_ptr<ContentView> m_window;
};
