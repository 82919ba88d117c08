// The application object at its two ends: what a start puts back of the writing a crash left,
// and quitting, which never lets unsaved writing go without asking.
#include "app/QuillnestApp.h"
#include "editor/DraftKeeper.h"
#include "editor/EntryDetailView.h"
#include "editor/MacEditorView.h"
#include "editor/UnsavedWritingBanner.h"
#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/LockTestSupport.h"
#include "platform/AppPaths.h"
#include "platform/NoticeGate.h"
#include "store/SqliteDatabase.h"
#include "store/StoreRecovery.h"
#include "support/FileSizeLimit.h"
#include "support/StoreFixture.h"
#include "window/ContentView.h"
#include "window/WidgetTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

using namespace WidgetTestHelpers;

namespace {

// The open question box of this name, if any.
QMessageBox* question(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->objectName() == name)
            return box;
    }
    return nullptr;
}

// Drags a column divider sideways by `dx` pixels, as a user would.
void dragDivider(QSplitterHandle* handle, int dx) {
    const QPoint start(handle->width() / 2, handle->height() / 2);
    const QPoint end = start + QPoint(dx, 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(end), QPointF(handle->mapToGlobal(end)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
}

class ApplicationEndTest : public ::testing::Test {
protected:
    void TearDown() override {
        app.reset();
        BackgroundWork::pool()->waitForDone();
    }
    // A store with one saved entry, before the application opens it.
    QUuid storeWithEntry(const QString& title, const QString& body) {
        auto container = ModelContainer::open(AppPaths::storeFilePath());
        auto journal = Journal::make(QStringLiteral("Diary"), QStringLiteral("#007AFF"), std::nullopt, 0);
        auto entry = JournalEntry::make(title, body, QDateTime::currentDateTime(), std::nullopt, journal);
        container->mainContext().insert(journal);
        container->mainContext().insert(entry);
        container->mainContext().save();
        return entry->id();
    }
    ModelContext& context() { return app->sharedModelContainer()->mainContext(); }
    std::shared_ptr<JournalEntry> entry(const QUuid& id) {
        const auto found =
            context().fetch(FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
        return found.empty() ? nullptr : found.front();
    }
    // The application's window with the entry open in its editor, `text` typed at its end.
    EntryDetailView* typeInto(const QUuid& id, const QString& text) {
        ContentView* window = app->window();
        window->navState()->setSelectedEntryID(id);
        EntryDetailView* view = nullptr;
        waitUntil([&] {
            view = window->findChild<EntryDetailView*>();
            return view && view->isVisible() && view->entry() && view->entry()->id() == id;
        });
        if (!view)
            return nullptr;
        QTest::mouseClick(view->modeButton(0), Qt::LeftButton);
        QTest::keyClick(view->textEditor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view->textEditor(), text);
        return view;
    }

    // Ends the application and reads the entry's body as the next start finds it in the store.
    QString storedBodyAfterEnd(const QUuid& id) {
        app.reset();
        BackgroundWork::pool()->waitForDone();
        auto reopened = ModelContainer::open(AppPaths::storeFilePath());
        const auto stored = reopened->mainContext().fetch(
            FetchDescriptor<JournalEntry>(Predicate::equal(QStringLiteral("id"), id)));
        return stored.empty() ? QString() : stored.front()->bodyText();
    }

    // A passcode "1234" set, in a keyring in memory, for the application that starts next; the
    // application's window open on a new entry with " friend" typed. Returns the entry's id.
    QUuid startTypingWithPasscode() {
        // The last one goes first: its end would take the new one's place as the shared lock.
        passcode.reset();
        passcode = std::make_unique<PasscodeLock>();
        EXPECT_EQ(LockTest::setPasscode(*passcode->manager, QStringLiteral("1234")), std::nullopt);
        const QUuid id = storeWithEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
        app = std::make_unique<QuillnestApp>();
        app->show();
        EXPECT_TRUE(typeInto(id, QStringLiteral(" friend")));
        return id;
    }

    // startTypingWithPasscode(), then the application ends with the writing unsaved and in its
    // recovery file, as a crash leaves it.
    void crashWhileTypingWithPasscode() {
        startTypingWithPasscode();
        context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
        app->endSession();
        app.reset();
        BackgroundWork::pool()->waitForDone();
    }

    // The lock the application uses (it outlives the application: TearDown ends that first).
    struct PasscodeLock {
        LockTest::FakeLock fake;
        std::unique_ptr<AppLockManager> manager = fake.make();
        PasscodeLock() { AppLockManager::setShared(manager.get()); }
        ~PasscodeLock() { AppLockManager::setShared(nullptr); }
        // As at the next start: a new manager reads what the last one stored.
        void restart() {
            manager = fake.make();
            AppLockManager::setShared(manager.get());
        }
    };

    // A start with the passcode "1234" set: the window up and covered, the start-up notices
    // opened as a start on a screen opens them.
    ContentView* startLocked() {
        if (!passcode) {
            passcode = std::make_unique<PasscodeLock>();
            EXPECT_EQ(LockTest::setPasscode(*passcode->manager, QStringLiteral("1234")), std::nullopt);
        }
        passcode->restart();
        EXPECT_TRUE(passcode->manager->isLocked());
        app = std::make_unique<QuillnestApp>();
        app->show();
        ContentView* window = app->window();
        app->presentStoreNotice(window);
        app->presentRecoveryNotice(window);
        app->presentUndismissedNotices(window);
        QApplication::processEvents();
        return window;
    }
    // Ctrl+Q at the lock screen, then the end of the process.
    void quitAtTheLockScreen() {
        ContentView* window = app->window();
        ASSERT_TRUE(window->lockShield()->isShielding());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        ASSERT_FALSE(window->isVisible());
        app.reset();
        BackgroundWork::pool()->waitForDone();
    }
    // The passcode typed at the lock screen.
    void unlock() {
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1234"));
        ASSERT_TRUE(waitUntil([&] { return !passcode->manager->isLocked(); }));
    }
    // Whether a notice of this name waits behind the lock.
    static bool isWaiting(const QString& name) {
        const QList<QDialog*> waiting = NoticeGate::shared().waiting();
        return std::any_of(waiting.cbegin(), waiting.cend(),
                           [&](const QDialog* dialog) { return dialog->objectName() == name; });
    }
    // The notice of this name over the window, once it is on screen.
    QMessageBox* shownNotice(const QString& name) {
        QMessageBox* shown = nullptr;
        waitUntil([&] { return (shown = question(name)) != nullptr; });
        return shown;
    }

    void expectNoticeComesBackAfterQuitAtTheLock(const QString& name,
                                                 const std::function<void(QMessageBox*)>& check);

    TempDataFolder folder;
    std::unique_ptr<PasscodeLock> passcode;
    std::unique_ptr<QuillnestApp> app;
};

TEST_F(ApplicationEndTest, QuittingWithUnsavedWritingAsksFirst) {
    const QUuid id = storeWithEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
    app = std::make_unique<QuillnestApp>();
    app->show();
    ASSERT_TRUE(typeInto(id, QStringLiteral(" friend")));
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));

    // Cancel: the window stays, the writing with it.
    QString asked;
    QTimer::singleShot(0, [&] {
        if (QMessageBox* box = question(QStringLiteral("unsavedDraftsQuestion"))) {
            asked = box->informativeText();
            alertButton(box, QStringLiteral("Cancel"))->click();
        }
    });
    EXPECT_FALSE(app->window()->close());
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Your changes to “Letter” could not be saved: ")))
        << asked.toStdString();
    EXPECT_TRUE(app->window()->isVisible());

    // Try Again once the store takes writes: saved, and the window closes.
    QTimer::singleShot(0, [&] {
        context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
        if (QMessageBox* box = question(QStringLiteral("unsavedDraftsQuestion")))
            alertButton(box, QStringLiteral("Try Again"))->click();
    });
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    EXPECT_TRUE(app->window()->close());
    EXPECT_EQ(entry(id)->bodyText(), QStringLiteral("Dear friend"));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ApplicationEndTest, QuittingAnywayLeavesTheWritingForTheNextStart) {
    const QUuid id = storeWithEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
    app = std::make_unique<QuillnestApp>();
    app->show();
    ASSERT_TRUE(typeInto(id, QStringLiteral(" friend")));
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    QTimer::singleShot(0, [&] {
        if (QMessageBox* box = question(QStringLiteral("unsavedDraftsQuestion")))
            alertButton(box, QStringLiteral("Quit Anyway"))->click();
    });
    EXPECT_TRUE(app->window()->close());
    app.reset();
    BackgroundWork::pool()->waitForDone();

    // The next start puts it back and says so, once.
    app = std::make_unique<QuillnestApp>();
    EXPECT_EQ(entry(id)->bodyText(), QStringLiteral("Dear friend"));
    EXPECT_TRUE(
        app->recoveryNotice().contains(QStringLiteral("“Letter”: the unsaved text is back in the entry.")))
        << app->recoveryNotice().toStdString();
    QWidget parent;
    app->presentRecoveryNotice(&parent);
    auto* notice = parent.findChild<QMessageBox*>(QStringLiteral("recoveredDraftsNotice"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), QStringLiteral("Unsaved writing was recovered."));
    delete notice;
    app->presentRecoveryNotice(&parent);
    EXPECT_FALSE(parent.findChild<QMessageBox*>(QStringLiteral("recoveredDraftsNotice")));
}

TEST_F(ApplicationEndTest, QuitInTheFirstMenuAndCtrlQCloseTheWindowTheSameWay) {
    const QUuid id = storeWithEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
    app = std::make_unique<QuillnestApp>();
    app->show();
    ContentView* window = app->window();
    QMenu* first = window->menuBar()->actions().front()->menu();
    ASSERT_TRUE(first);
    QAction* quit = nullptr;
    for (QAction* action : first->actions())
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Quit"))
            quit = action;
    ASSERT_TRUE(quit) << "no Quit in the first menu";
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Unsaved writing and a store that refuses it: Ctrl+Q asks as closing does; Cancel stays.
    ASSERT_TRUE(typeInto(id, QStringLiteral(" friend")));
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, EventLoopWait::patienceMs));
    bool asked = false;
    QTimer::singleShot(0, [&] {
        if (QMessageBox* box = question(QStringLiteral("unsavedDraftsQuestion"))) {
            asked = true;
            alertButton(box, QStringLiteral("Cancel"))->click();
        }
    });
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Q,
                    Qt::ControlModifier);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(window->isVisible());

    // The store takes writes again: Quit saves the writing and closes the window.
    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
    quit->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(question(QStringLiteral("unsavedDraftsQuestion")));
    EXPECT_EQ(entry(id)->bodyText(), QStringLiteral("Dear friend"));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ApplicationEndTest, TheWindowsPlaceSizeAndColumnWidthsComeBackAtTheNextStart) {
    storeWithEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
    app = std::make_unique<QuillnestApp>();
    app->show();
    QApplication::processEvents();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed(screen.left() + 30, screen.top() + 20, 1234, 777);
    app->window()->setGeometry(placed);
    QApplication::processEvents();
    QSplitter* columns = app->window()->splitter();
    const QList<int> before = columns->sizes();
    dragDivider(columns->handle(1), 40); // the sidebar wider
    dragDivider(columns->handle(2), 60); // the entry list wider
    const QList<int> dragged = columns->sizes();
    ASSERT_GT(dragged[0], before[0]);
    ASSERT_GT(dragged[1], before[1]);
    ASSERT_TRUE(app->window()->close());
    app.reset();
    BackgroundWork::pool()->waitForDone();

    app = std::make_unique<QuillnestApp>();
    app->show();
    QApplication::processEvents();
    EXPECT_EQ(app->window()->geometry(), placed);
    const QList<int> restored = app->window()->splitter()->sizes();
    EXPECT_EQ(restored[0], dragged[0]);
    EXPECT_EQ(restored[1], dragged[1]);
    ASSERT_TRUE(app->window()->close());
    app.reset();
    BackgroundWork::pool()->waitForDone();

    // A place that lies off every screen now: the window comes back on the primary one.
    AppPaths::openSettings()->setValue(QStringLiteral("mainWindowGeometry"), QRect(-9000, 9000, 1234, 777));
    app = std::make_unique<QuillnestApp>();
    app->show();
    QApplication::processEvents();
    EXPECT_TRUE(screen.intersects(app->window()->geometry())) << "the window is off every screen";
}

// The disk that holds the journals is full: neither the store nor the recovery file takes the
// writing. Quitting says so as it is ("it will be lost if you quit", Cancel the default); once the
// recovery file can be written again, it says the writing stays in it.
TEST_F(ApplicationEndTest, QuittingSaysTheWritingIsLostWhenTheRecoveryFileCannotBeWritten) {
    const QUuid id = storeWithEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
    app = std::make_unique<QuillnestApp>();
    app->show();
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    std::optional<FileSizeLimit> fullDisk(std::in_place, 64); // the recovery file is longer
    ASSERT_TRUE(typeInto(id, QStringLiteral(" friend")));

    QStringList asked;
    QList<QString> defaults;
    const auto answer = [&](const QString& button) {
        QMessageBox* box = question(QStringLiteral("unsavedDraftsQuestion"));
        if (!box)
            return;
        asked << box->informativeText();
        defaults << (box->defaultButton() ? box->defaultButton()->text() : QString());
        alertButton(box, button)->click();
    };
    QTimer::singleShot(0, [&] { answer(QStringLiteral("Cancel")); });
    EXPECT_FALSE(app->window()->close());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("cannot be kept: it will be lost if you quit")))
        << asked[0].toStdString();
    EXPECT_EQ(defaults[0], QStringLiteral("Cancel"));
    // The window says it too, wherever the user is.
    EXPECT_TRUE(app->window()->unsavedWritingBanner()->isVisible());
    EXPECT_TRUE(app->window()->unsavedWritingBanner()->textLabel()->text().contains(
        QStringLiteral("It could not be kept in a recovery file either")));

    // Room on the disk again (the store still refuses): the writing is in its file now.
    fullDisk.reset();
    QTimer::singleShot(0, [&] {
        answer(QStringLiteral("Try Again"));
        QTimer::singleShot(0, [&] { answer(QStringLiteral("Quit Anyway")); });
    });
    EXPECT_TRUE(app->window()->close());
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[2].contains(QStringLiteral("it stays in a recovery file"))) << asked[2].toStdString();
    EXPECT_EQ(defaults[2], QStringLiteral("Try Again"));
    app.reset();
    BackgroundWork::pool()->waitForDone();
    app = std::make_unique<QuillnestApp>();
    EXPECT_EQ(entry(id)->bodyText(), QStringLiteral("Dear friend"));
}

// A save that failed while no entry is open (the editor closed as the user went to the trash) is
// shown across the window with "Try Again", which saves it once the store takes writes.
TEST_F(ApplicationEndTest, AFailedSaveIsShownWhereverTheUserIs) {
    const QUuid id = storeWithEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
    app = std::make_unique<QuillnestApp>();
    app->show();
    ASSERT_TRUE(typeInto(id, QStringLiteral(" friend")));
    UnsavedWritingBanner* banner = app->window()->unsavedWritingBanner();
    EXPECT_FALSE(banner->isVisible());
    context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
    app->window()->navState()->setSelectedEntryID(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !app->window()->findChild<EntryDetailView*>(); }));
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_TRUE(banner->textLabel()->text().startsWith(
        QStringLiteral("Your changes to “Letter” could not be saved: ")))
        << banner->textLabel()->text().toStdString();

    QTest::mouseClick(banner->tryAgainButton(), Qt::LeftButton); // still refused
    EXPECT_TRUE(banner->isVisible());
    context().database().exec(QStringLiteral("PRAGMA query_only = 0"));
    QTest::mouseClick(banner->tryAgainButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(entry(id)->bodyText(), QStringLiteral("Dear friend"));
}

// Writing that could not be read at start (a recovery file cut short) is not only printed: the
// window says so, and where the file was put aside.
TEST_F(ApplicationEndTest, AnUnreadableRecoveryFileIsSaidInTheWindow) {
    storeWithEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
    const QString folder = DraftKeeper::recoveryFolderFor(AppPaths::storeFilePath());
    QDir().mkpath(folder);
    {
        QFile cut(QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                        QStringLiteral(".json")));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write("{\"format\":1,\"entryID\":\"");
    }
    testing::internal::CaptureStdout();
    app = std::make_unique<QuillnestApp>();
    testing::internal::GetCapturedStdout();
    const QStringList aside = QDir(folder).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QWidget parent;
    app->presentRecoveryNotice(&parent);
    auto* notice = parent.findChild<QMessageBox*>(QStringLiteral("recoveredDraftsNotice"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), QStringLiteral("Some unsaved writing could not be read."));
    EXPECT_TRUE(
        notice->informativeText().contains(QDir::toNativeSeparators(QDir(folder).filePath(aside.front()))))
        << notice->informativeText().toStdString();
    delete notice;
}

// A signal ends the program as closing the window does, without a question: the writing is
// saved, or kept in its recovery file when the store refuses it.
TEST_F(ApplicationEndTest, EndingTheSessionWritesWithoutAsking) {
    for (const bool storeRefuses : {false, true}) {
        SCOPED_TRACE(storeRefuses ? "the store refuses writes" : "the store takes writes");
        const QUuid id = storeWithEntry(QStringLiteral("Letter"), QStringLiteral("Dear"));
        app = std::make_unique<QuillnestApp>();
        app->show();
        ASSERT_TRUE(typeInto(id, QStringLiteral(" friend")));
        ASSERT_TRUE(app->window()->findChild<MacEditorView*>()->isTyping());
        if (storeRefuses)
            context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
        const QString file = DraftKeeper::recoveryFilePath(DraftKeeper::of(context()).recoveryFolder(), id);
        app->endSession();
        EXPECT_FALSE(app->window()->isVisible());
        EXPECT_FALSE(question(QStringLiteral("unsavedDraftsQuestion")));
        EXPECT_EQ(QFile::exists(file), storeRefuses);
        EXPECT_EQ(entry(id)->bodyText(), QStringLiteral("Dear friend")); // in memory at least
        EXPECT_EQ(storedBodyAfterEnd(id),
                  storeRefuses ? QStringLiteral("Dear") : QStringLiteral("Dear friend"));
        QDir(AppPaths::dataDirectory()).removeRecursively();
    }
}

// Under the lock, Quit (Ctrl+Q) ends the program as closing the window does, the drafts written
// (kept in their recovery files when the store refuses them), and nothing shows over the cover,
// not even the question about unsaved writing.
TEST_F(ApplicationEndTest, CtrlQUnderTheLockQuitsWithTheDraftsWrittenAndShowsNothing) {
    for (const bool storeRefuses : {false, true}) {
        SCOPED_TRACE(storeRefuses ? "the store refuses writes" : "the store takes writes");
        const QUuid id = startTypingWithPasscode();
        if (storeRefuses)
            context().database().exec(QStringLiteral("PRAGMA query_only = 1"));
        ContentView* window = app->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        passcode->manager->lock();
        ASSERT_TRUE(window->lockShield()->isShielding());
        QWidget* typingTo = QApplication::focusWidget();
        ASSERT_TRUE(window->lockShield()->overlay()->isAncestorOf(typingTo));

        bool asked = false;
        QTimer::singleShot(0, [&] {
            if (QMessageBox* box = question(QStringLiteral("unsavedDraftsQuestion"))) {
                asked = true;
                alertButton(box, QStringLiteral("Cancel"))->click();
            }
        });
        QTest::keyClick(typingTo, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_FALSE(window->isVisible()) << "Ctrl+Q under the lock did not quit";
        EXPECT_FALSE(asked);
        const QString file = DraftKeeper::recoveryFilePath(DraftKeeper::of(context()).recoveryFolder(), id);
        EXPECT_EQ(QFile::exists(file), storeRefuses);
        EXPECT_EQ(storedBodyAfterEnd(id),
                  storeRefuses ? QStringLiteral("Dear") : QStringLiteral("Dear friend"));
        QDir(AppPaths::dataDirectory()).removeRecursively();
    }
}

// A start after a crash, with a passcode: the notice of the recovered writing waits behind the
// lock screen, which keeps the keyboard, and opens once the passcode is typed.
TEST_F(ApplicationEndTest, TheRecoveryNoticeWaitsForTheUnlock) {
    crashWhileTypingWithPasscode();

    passcode->restart();
    ASSERT_TRUE(passcode->manager->isLocked());
    app = std::make_unique<QuillnestApp>();
    ASSERT_FALSE(app->recoveryNotice().isEmpty());
    app->show();
    ContentView* window = app->window();
    app->presentRecoveryNotice(window); // as a start on a screen does, right after the window shows
    auto* notice = window->findChild<QMessageBox*>(QStringLiteral("recoveredDraftsNotice"));
    ASSERT_TRUE(notice);
    QApplication::processEvents();
    EXPECT_FALSE(notice->isVisible());
    LockOverlayView* overlay = window->lockShield()->overlay();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(QApplication::focusWidget(), overlay->pinField());

    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1234"));
    ASSERT_TRUE(waitUntil([&] { return !passcode->manager->isLocked(); }));
    EXPECT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), QStringLiteral("Unsaved writing was recovered."));
}

// A notice of the start that opened locked waits behind the lock; the user quits at the lock
// screen. The next start shows it after the unlock, and once dismissed it is not shown again.
// `check` looks at the notice as the next start shows it.
void ApplicationEndTest::expectNoticeComesBackAfterQuitAtTheLock(
    const QString& name, const std::function<void(QMessageBox*)>& check) {
    startLocked();
    ASSERT_TRUE(isWaiting(name));
    EXPECT_EQ(question(name), nullptr) << "shown over the lock";
    quitAtTheLockScreen();

    startLocked();
    EXPECT_TRUE(isWaiting(name)) << "the next start lost the notice";
    unlock();
    QMessageBox* box = shownNotice(name);
    ASSERT_TRUE(box);
    check(box);
    box->button(QMessageBox::Ok)->click();
    app.reset();
    BackgroundWork::pool()->waitForDone();

    startLocked();
    EXPECT_FALSE(isWaiting(name)) << "told again after it was read";
}

// A store that could not be read, moved aside at a start that opens locked.
TEST_F(ApplicationEndTest, TheStoreNoticeOfAStartQuitAtTheLockScreenComesBack) {
    QDir().mkpath(AppPaths::dataDirectory());
    {
        QFile file(AppPaths::storeFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
    }
    expectNoticeComesBackAfterQuitAtTheLock(QStringLiteral("storeMovedAsideNotice"), [](QMessageBox* box) {
        const QStringList moved = StoreRecovery::movedAsideStores(AppPaths::storeFilePath());
        ASSERT_EQ(moved.size(), 1);
        EXPECT_TRUE(box->informativeText().contains(QDir::toNativeSeparators(moved.first())));
    });
}

// Writing put back at a start that opens locked: its recovery file is gone, and the next start
// tells of it all the same.
TEST_F(ApplicationEndTest, TheRecoveryNoticeOfAStartQuitAtTheLockScreenComesBack) {
    crashWhileTypingWithPasscode();
    expectNoticeComesBackAfterQuitAtTheLock(QStringLiteral("recoveredDraftsNotice"), [](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("Unsaved writing was recovered."));
        EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Letter")));
    });
}

} // namespace
