// The X11 primary selection and clipboard as every other program sees them: on a private X
// server (Xvfb), in a child run of this test program on the xcb platform, since the headless
// platform of the other tests has no primary selection.
#include "LockTestSupport.h"

#include "editor/EntryDetailView.h"
#include "editor/MacEditorView.h"
#include "lock/LockShield.h"
#include "support/VirtualDisplay.h"

#include <QClipboard>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace LockTest;

namespace {

const char* selectionChildMarker = "QN_X11_SELECTION_CHILD";

bool isChild() {
    return qEnvironmentVariableIsSet(selectionChildMarker);
}

} // namespace

TEST(LockSelectionX11, TheProgramsSelectionsAreGivenUpOnLock) {
    runChildHalfOnDisplay(selectionChildMarker, QStringLiteral("LockSelectionX11Child.*"),
                          QStringLiteral("1 test"));
}

class LockSelectionX11Child : public WindowFixture {};

TEST_F(LockSelectionX11Child, PrimarySelectionAndClipboardAreEmptyAfterLock) {
    if (!isChild())
        GTEST_SKIP() << "runs on a private X server, started by LockSelectionX11";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    FakeLock fake;
    auto lock = fake.make();
    SharedLock shared(*lock);
    // The window's lock cover reads the lock until it goes: the window goes first, however the
    // test ends.
    const auto closeWindowFirst = qScopeGuard([this] { window.reset(); });
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1234")), std::nullopt);
    auto journal = addJournal(QStringLiteral("Diary"));
    auto entry =
        addEntry(journal, QStringLiteral("Orchard"), QStringLiteral("The key is under the blue pot."));
    context().save();
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), EventLoopWait::patienceMs));
    window->activateWindow();
    state().setSelectedJournal(journal);
    nav().setSelectedEntryID(entry->id());
    EntryDetailView* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = window->findChild<EntryDetailView*>();
        return editor && editor->entry() == entry && editor->isVisible();
    }));
    QTest::mouseClick(editor->modeButton(0), Qt::LeftButton);
    MacEditorView* text = editor->textEditor();
    ASSERT_TRUE(waitUntil([&] { return text->isVisible(); }));

    // Selected with the mouse, as a user does: that puts it on the primary selection. Then copied.
    QWidget* page = text->viewport();
    QTextCursor from = text->document()->find(QStringLiteral("blue"));
    from.setPosition(from.selectionStart());
    const QPoint start = text->cursorRect(from).center();
    const QPoint end = text->cursorRect(text->document()->find(QStringLiteral("pot"))).center();
    QTest::mousePress(page, Qt::LeftButton, {}, start);
    QTest::mouseMove(page, end);
    QTest::mouseRelease(page, Qt::LeftButton, {}, end);
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(
        waitUntil([&] { return clipboard->text(QClipboard::Selection).contains(QStringLiteral("blue")); }));
    text->copy();
    ASSERT_TRUE(
        waitUntil([&] { return clipboard->text(QClipboard::Clipboard).contains(QStringLiteral("blue")); }));

    lock->lock();
    ASSERT_TRUE(window->lockShield()->isShielding());
    EXPECT_TRUE(waitUntil([&] { return !clipboard->ownsSelection() && !clipboard->ownsClipboard(); }));
    EXPECT_TRUE(clipboard->text(QClipboard::Selection).isEmpty());
    EXPECT_TRUE(clipboard->text(QClipboard::Clipboard).isEmpty());
}
