#pragma once

#include "navigation/MainWindowState.h"
#include "navigation/NavigationState.h"
#include "platform/BackgroundWork.h"
#include "support/EventLoopWait.h"
#include "support/StoreFixture.h"
#include "window/ContentView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <memory>

// Runs the event loop until `condition` holds or `timeoutMs` has passed; returns the condition.
// Objects deleted later are deleted as it goes, as the application's own loop deletes them.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = EventLoopWait::patienceMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// A store in its own data folder and the real main window over it.
class WindowFixture : public StoreFixture {
protected:
    void TearDown() override {
        window.reset();
        // Background reads (counts, audit lists) hold the store until they finish.
        BackgroundWork::pool()->waitForDone();
        StoreFixture::TearDown();
    }
    // Builds the window; shown windows run the launch maintenance.
    ContentView& openWindow(bool show = true) {
        window = std::make_unique<ContentView>(container);
        if (show) {
            window->show();
            QApplication::processEvents();
        }
        return *window;
    }
    // Closes the window and the store, then opens the store again, as a restart would.
    void restart() {
        window.reset();
        BackgroundWork::pool()->waitForDone();
        reopenStore();
    }
    MainWindowState& state() { return *window->windowState(); }
    NavigationState& nav() { return *window->navState(); }

    // The folder panel of Export Journal… for `journal`; null when none opens.
    QFileDialog* openExportPanel(const std::shared_ptr<Journal>& journal) {
        state().setJournalToExport(journal);
        state().setIsShowingExportFolderPicker(true);
        return window->exportPanel();
    }
    // Chooses `folder` in a folder panel, as its accept button does.
    static void chooseFolder(QFileDialog* panel, const QString& folder) {
        panel->setDirectory(folder);
        panel->selectFile(folder);
        static_cast<QDialog*>(panel)->accept();
    }

    std::unique_ptr<ContentView> window;
};
