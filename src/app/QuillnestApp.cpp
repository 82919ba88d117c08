#include "app/QuillnestApp.h"

#include "app/StartupRecovery.h"
#include "editor/DraftKeeper.h"
#include "editor/DraftRecovery.h"
#include "lock/AppLockManager.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/CodecModule.h"
#include "platform/ConsoleLine.h"
#include "platform/InputCover.h"
#include "platform/MainThread.h"
#include "platform/NoticeGate.h"
#include "platform/PaintMemory.h"
#include "platform/PlainTextMessage.h"
#include "platform/ProgramEnd.h"
#include "platform/ScreenLockMonitor.h"
#include "platform/TerminationSignals.h"
#include "store/AppEvents.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "sync/LocalSyncServer.h"
#include "window/ContentView.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSessionManager>
#include <QThread>
#include <QWindowStateChangeEvent>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Whether a dialog can reach the user: not in headless runs.
bool hasScreen() {
    return qApp && QGuiApplication::platformName() != QLatin1String("offscreen") &&
           QGuiApplication::platformName() != QLatin1String("minimal");
}

// Tells the user why the program cannot start; a dialog only where there is a screen to show it.
[[noreturn]] void refuseToStart(const QString& message, const QString& details = QString()) {
    printConsoleLine(details.isEmpty() ? message : message + QLatin1Char(' ') + details, stderr);
    if (hasScreen())
        PlainTextMessage::make(QMessageBox::Critical, QStringLiteral("Quillnest"), message, details,
                               QMessageBox::Ok)
            ->exec();
    std::exit(EXIT_FAILURE);
}

// Why a store that is not itself at fault cannot be opened, in the user's words. Every file is
// left where it was: nothing is lost by trying again once the cause is gone.
QString storeOpenFailure(const StoreError& error) {
    switch (error.kind()) {
    case StoreError::Kind::DiskFull:
        return QStringLiteral(
            "Quillnest cannot open its journals: the disk that holds them is full. Free some "
            "space and start Quillnest again. Nothing was changed.");
    case StoreError::Kind::ReadOnly:
        return QStringLiteral("Quillnest cannot open its journals: they are in a folder or on a disk that "
                              "only allows reading. Nothing was changed.");
    case StoreError::Kind::Io:
        return QStringLiteral("Quillnest cannot open its journals: the disk reported an error while they "
                              "were read. Nothing was changed.");
    default:
        return QStringLiteral("Quillnest cannot open its journals. Nothing was changed.");
    }
}

const QString acknowledgedKey = QStringLiteral("acknowledgedUnreadableStores");

// The stores moved aside (now or by an earlier start) that the user has not been told about.
QStringList unannouncedMovedStores(const QString& storePath) {
    auto settings = AppPaths::openSettings();
    const QStringList told = AppPaths::readStringList(*settings, acknowledgedKey);
    QStringList moved;
    for (const QString& path : StoreRecovery::movedAsideStores(storePath)) {
        if (!told.contains(QFileInfo(path).fileName()))
            moved << path;
    }
    return moved;
}

// A notice over the window, gone when read (after the unlock when locked).
QMessageBox* makeNotice(QMessageBox::Icon icon, const QString& objectName, const QString& text,
                        const QString& details, QWidget* parent) {
    auto* box =
        PlainTextMessage::make(icon, QStringLiteral("Quillnest"), text, details, QMessageBox::Ok, parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

const QString recoveredDraftsNoticeName = QStringLiteral("recoveredDraftsNotice");

} // namespace

QuillnestApp::QuillnestApp()
    : m_lockManager(AppLockManager::shared()), m_undismissedNotices(KeptNotices::undismissed()) {
    // The desktop's screen lock counts as going to the background.
    auto* screenLock = new ScreenLockMonitor(this);
    connect(screenLock, &ScreenLockMonitor::screenLocked, this, &QuillnestApp::sceneMovedToBackground);
    // The keyring is asked (above) before the store is opened and answers while the store is
    // opened and the window built (see show); its library is loaded by the start-up warm-up beside
    // this.
    StoreRecovery::Outcome opened = openSharedStore();
    m_sharedModelContainer = std::move(opened.container);
    // Also a store moved aside by a start that then could not go on: the user hears of every one.
    m_movedStores = unannouncedMovedStores(m_sharedModelContainer->storePath());
    if (!m_movedStores.isEmpty()) {
        QStringList paths;
        for (const QString& path : std::as_const(m_movedStores))
            paths << QDir::toNativeSeparators(path);
        m_storeNotice =
            QStringLiteral("Quillnest could not read its journals and started with an empty store. "
                           "The old store was kept, unchanged, at:\n%1")
                .arg(paths.join(QLatin1Char('\n')));
    }
    // Jobs an earlier run did not live to finish, and its files cut short, are put right first.
    m_recovery = new StartupRecovery(m_sharedModelContainer, this);
    if (m_sharedModelContainer->isReadOnly()) {
        m_readOnlyNotice =
            QStringLiteral("Quillnest can show your journals but cannot save anything: the store "
                           "can only be read (check that you may write to it and its folder):\n%1")
                .arg(QDir::toNativeSeparators(m_sharedModelContainer->storePath()));
        printConsoleLine(
            QStringLiteral("The store was opened read-only: %1").arg(m_sharedModelContainer->storePath()));
    }
    recoverUnsavedDrafts();
    // The sync server's shared object exists from start-up on, stopped: it listens only once the
    // user starts it from its popover. While the journals are locked its routes serve nothing.
    LocalSyncServer::shared();
    LocalSyncServer::setLockedCheck([] {
        const AppLockManager& lock = AppLockManager::shared();
        return lock.isLocked() && lock.isPasscodeSet();
    });
    // The moment the journals lock, whatever the server is still sending stops.
    connect(&m_lockManager, &AppLockManager::isLockedChanged, this,
            [] { LocalSyncServer::lockedCheckChanged(); });
    connect(&m_lockManager, &AppLockManager::isPasscodeSetChanged, this,
            [] { LocalSyncServer::lockedCheckChanged(); });
    // Decodes under way stop as the event loop ends: the program then never waits for one.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        ProgramEnd::begin();
        MainThread::shutdown();
    });
    // Ended from outside (kill, Ctrl+C in a terminal, the terminal closing) as if the window were
    // closed.
    m_terminationSignals = new TerminationSignals(this);
    connect(m_terminationSignals, &TerminationSignals::terminationRequested, this, &QuillnestApp::endSession);
    // The desktop session ending asks for the data first; it may then end the program by a signal.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &QuillnestApp::commitData);
}

QuillnestApp::~QuillnestApp() {
    LocalSyncServer::setLockedCheck({});
}

std::shared_ptr<ModelContainer> QuillnestApp::makeSharedModelContainer(const StoreRecovery::Opener& opener) {
    return openSharedStore(opener).container;
}

StoreRecovery::Outcome QuillnestApp::openSharedStore(const StoreRecovery::Opener& opener) {
    const QString path = AppPaths::storeFilePath();
    QString movedAside;
    try {
        StoreRecovery::Outcome outcome = StoreRecovery::open(path, Clock::now(), opener, &movedAside);
        if (!outcome.movedAsideTo.isEmpty())
            printConsoleLine(
                QStringLiteral("The store could not be opened; it was moved to %1 and a new one was made.")
                    .arg(outcome.movedAsideTo));
        return outcome;
    } catch (const StoreError& error) {
        if (movedAside.isEmpty() && !error.isUnreadableFile()) {
            if (error.kind() == StoreError::Kind::Busy)
                refuseToStart(
                    QStringLiteral("Quillnest cannot open its journals: %1").arg(error.description()));
            if (error.kind() == StoreError::Kind::NewerVersion)
                refuseToStart(QStringLiteral("Quillnest cannot open its journals: %1 Please use a newer "
                                             "version of Quillnest.")
                                  .arg(error.description()));
            refuseToStart(storeOpenFailure(error), QStringLiteral("(%1)").arg(error.description()));
        }
        if (error.kind() == StoreError::Kind::Busy)
            refuseToStart(QStringLiteral("Quillnest cannot open its journals: %1").arg(error.description()));
        if (error.kind() == StoreError::Kind::NewerVersion)
            refuseToStart(
                QStringLiteral(
                    "Quillnest cannot open its journals: %1 Please use a newer version of Quillnest.")
                    .arg(error.description()));
        printConsoleLine(QStringLiteral("Could not create ModelContainer even after reset: ") +
                             error.description(),
                         stderr);
        std::exit(EXIT_FAILURE);
    }
}

void QuillnestApp::show() {
    m_window = std::make_unique<ContentView>(m_sharedModelContainer);
    auto* file = m_window->menuBar()->addMenu(QStringLiteral("&File"));
    QAction* quitAction = file->addAction(QStringLiteral("&Quit"), this, &QuillnestApp::quit);
    quitAction->setObjectName(QStringLiteral("quitAction"));
    // Ctrl+Q on every desktop (the platform's standard Quit key is empty on some). It works
    // under the lock too, which it keeps to the end (see mayClose): the window holds the action
    // as well, since the lock hides the menu bar and a hidden menu's keys do nothing.
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Also while a popover or menu has the keyboard (a popup window of its own, whose keys a
    // shortcut of the main window never sees).
    quitAction->setShortcutContext(Qt::ApplicationShortcut);
    quitAction->setProperty(InputCover::reachableProperty, true);
    m_window->addAction(quitAction);
    auto* help = m_window->menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("About Quillnest"), [] { AppEvents::postShowAboutSheet(); });
    m_window->installEventFilter(this);
    m_window->restorePlacement();
    // Whether a passcode is stored is known before the window shows anything; a keyring that
    // takes longer still answers later, and the window is covered meanwhile when the last run
    // had a passcode.
    m_lockManager.waitForStoredState(AppLockManager::startupReadTimeoutMs);
    m_window->show();
    // Its first paint fills the whole window.
    PaintMemory::prepareBackingStore(m_window.get());
    if (hasScreen()) {
        presentStoreNotice(m_window.get());
        m_recovery->ask(m_window.get());
        presentRecoveryNotice(m_window.get());
        presentUndismissedNotices(m_window.get());
        if (!m_readOnlyNotice.isEmpty())
            NoticeGate::open(makeNotice(QMessageBox::Warning, QStringLiteral("readOnlyStoreNotice"),
                                        QStringLiteral("Your journals can only be read."), m_readOnlyNotice,
                                        m_window.get()));
        // The decoders are loaded when first needed (a video's poster, an HEIF photo, a PDF's page):
        // when one cannot be, the user is told once why those show as "can't be shown".
        CodecModule::whenUnavailable(
            [window = QPointer<QWidget>(m_window.get())](const CodecModule::Unavailable& why) {
                if (!window)
                    return;
                NoticeGate::notice(makeNotice(
                    QMessageBox::Warning, QStringLiteral("codecModuleNotice"),
                    QStringLiteral("%1 can't be shown.").arg(why.what),
                    QStringLiteral("Their decoders could not be loaded: %1. Your files are kept as they are "
                                   "and show again once this is repaired.\n\n%2")
                        .arg(why.reason, why.remedy),
                    window));
            });
    }
}

void QuillnestApp::recoverUnsavedDrafts() {
    const DraftRecovery::Report report = DraftRecovery::recover(m_sharedModelContainer->mainContext());
    m_recoveryHeadline = report.headline();
    m_recoveryNotice = report.notice();
    if (m_recoveryNotice.isEmpty())
        return;
    // The recovery files are gone: from here on the notice is the only word of what happened.
    KeptNotices::Notice notice;
    notice.objectName = recoveredDraftsNoticeName;
    notice.icon = int(QMessageBox::Information);
    notice.title = QStringLiteral("Quillnest");
    notice.text = m_recoveryHeadline;
    notice.informativeText = m_recoveryNotice;
    m_recoveryNoticeID = KeptNotices::keep(notice);
}

void QuillnestApp::presentRecoveryNotice(QWidget* parent) {
    if (m_recoveryNotice.isEmpty())
        return;
    NoticeGate::openKept(makeNotice(QMessageBox::Information, recoveredDraftsNoticeName, m_recoveryHeadline,
                                    m_recoveryNotice, parent),
                         m_recoveryNoticeID);
    m_recoveryNotice.clear(); // once in this run
}

void QuillnestApp::presentUndismissedNotices(QWidget* parent) {
    for (const KeptNotices::Notice& notice : std::exchange(m_undismissedNotices, {}))
        NoticeGate::reopenKept(notice, parent);
}

void QuillnestApp::endSession() {
    if (m_isEnding)
        return;
    m_isEnding = true;
    // Keys the user typed right before the signal may still wait in the window system's queue:
    // they are taken in first (a round trip to the display server), so they reach the drafts.
    QGuiApplication::sync();
    DraftKeeper& keeper = DraftKeeper::of(m_sharedModelContainer->mainContext());
    keeper.writeAllDrafts();
    // Whatever could not be saved is in its recovery file before the program ends.
    keeper.waitUntilWritten();
    if (!keeper.unsavedDraftsAreKept())
        printConsoleLine(
            QStringLiteral("❌ Unsaved writing could not be kept in a recovery file and is lost: %1")
                .arg(keeper.fileFailure()));
    if (m_window)
        m_window->close();
    endEventLoop();
}

void QuillnestApp::quit() {
    // The one way out the window has: closing it runs mayClose and the views' last writes. Once
    // the window has agreed, the program ends.
    if (m_window && m_window->close())
        endEventLoop();
}

void QuillnestApp::endEventLoop() {
    // exit(), not quit(): quit() asks every window first, and one that refuses (a question only
    // the user's click answers, a sheet that is importing) would keep a program with no main
    // window running. Running jobs stop at aboutToQuit. With no event loop running there is
    // nothing to end (exit() would make the next loop end at once).
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void QuillnestApp::commitData(QSessionManager&) {
    DraftKeeper& keeper = DraftKeeper::of(m_sharedModelContainer->mainContext());
    keeper.writeAllDrafts();
    keeper.waitUntilWritten();
}

bool QuillnestApp::mayClose() {
    if (m_isEnding)
        return true;
    DraftKeeper& keeper = DraftKeeper::of(m_sharedModelContainer->mainContext());
    if (m_lockManager.isLocked() && m_lockManager.isPasscodeSet()) {
        // Nothing may show over the lock, not even a question: the drafts are written as when the
        // session ends, and what cannot be saved stays in its recovery file for the next start.
        keeper.writeAllDrafts();
        keeper.waitUntilWritten();
        return true;
    }
    while (!keeper.writeAllDrafts()) {
        keeper.waitUntilWritten();
        // Said only when the files really hold it: a full disk or a folder that cannot be written
        // fails them too, and then quitting loses the writing.
        const bool kept = keeper.unsavedDraftsAreKept();
        const QString consequence =
            kept
                ? QStringLiteral("If you quit now, it stays in a recovery file and is put back the next time "
                                 "Quillnest starts and can save it.")
                : QStringLiteral("It could not be written to a recovery file either (%1), so it cannot be "
                                 "kept: it will be lost if you quit.")
                      .arg(keeper.fileFailure().isEmpty() ? QStringLiteral("the file could not be written")
                                                          : keeper.fileFailure());
        QMessageBox* box =
            PlainTextMessage::make(QMessageBox::Warning, QStringLiteral("Quillnest"),
                                   QStringLiteral("Some of your writing is not saved."),
                                   keeper.failureDescription() + QStringLiteral("\n\n") + consequence,
                                   QMessageBox::NoButton, m_window.get());
        box->setObjectName(QStringLiteral("unsavedDraftsQuestion"));
        QPushButton* tryAgain = box->addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
        QPushButton* quit = box->addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(kept ? tryAgain : cancel);
        box->setEscapeButton(cancel);
        box->exec();
        QAbstractButton* chosen = box->clickedButton();
        delete box;
        if (chosen == quit)
            return true;
        if (chosen != tryAgain)
            return false;
    }
    return true;
}

void QuillnestApp::presentStoreNotice(QWidget* parent) {
    if (m_storeNotice.isEmpty())
        return;
    QMessageBox* box =
        makeNotice(QMessageBox::Warning, QStringLiteral("storeMovedAsideNotice"),
                   QStringLiteral("Your journals could not be opened."), m_storeNotice, parent);
    m_storeNotice.clear(); // once in this run
    // Told once the user has read it: a notice still waiting behind the lock, or open, when the
    // program ends names the stores again at the next start.
    connect(box, &QDialog::finished, box, [moved = std::exchange(m_movedStores, {})] {
        auto settings = AppPaths::openSettings();
        QStringList told = AppPaths::readStringList(*settings, acknowledgedKey);
        for (const QString& path : moved) {
            if (!told.contains(QFileInfo(path).fileName()))
                told << QFileInfo(path).fileName();
        }
        AppPaths::writeStringList(*settings, acknowledgedKey, told);
    });
    NoticeGate::open(box);
}

bool QuillnestApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window.get() && event->type() == QEvent::Close && !mayClose()) {
        event->ignore();
        return true;
    }
    if (watched == m_window.get()) {
        if ((event->type() == QEvent::WindowStateChange && m_window->isMinimized()) ||
            event->type() == QEvent::Hide)
            sceneMovedToBackground();
    }
    return QObject::eventFilter(watched, event);
}

void QuillnestApp::sceneMovedToBackground() {
    // Locks only when a passcode is set; becoming active again never unlocks by itself.
    m_lockManager.lock();
}
