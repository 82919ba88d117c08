#include "platform/NoticeGate.h"
#include "platform/PlainTextMessage.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Notes the names of the dialogs it watches in the order they show.
class ShowRecorder : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            shown << watched->objectName();
        return false;
    }
};

} // namespace

// Held dialogs open in the order they came once the last hold is released; one deleted while it
// waits is forgotten; an open gate opens at once.
TEST(NoticeGateTest, HeldDialogsOpenInOrderOnceTheLastHoldIsReleased) {
    NoticeGate& gate = NoticeGate::shared();
    ASSERT_FALSE(gate.isHolding());
    QWidget owner;
    ShowRecorder recorder;
    auto dialog = [&](const char* name) {
        auto* made = new QDialog(&owner);
        made->setObjectName(QString::fromLatin1(name));
        made->installEventFilter(&recorder);
        return made;
    };
    QDialog* first = dialog("first");
    QDialog* gone = dialog("gone");
    QDialog* second = dialog("second");

    gate.hold();
    gate.hold();
    for (QDialog* each : {first, gone, second, first})
        NoticeGate::open(each);
    EXPECT_EQ(gate.waiting(), (QList<QDialog*>{first, gone, second})) << "each waits once";
    delete gone;
    EXPECT_EQ(gate.waiting(), (QList<QDialog*>{first, second}));
    gate.release();
    EXPECT_TRUE(recorder.shown.isEmpty()) << "one hold is left";
    gate.release();
    EXPECT_FALSE(gate.isHolding());
    EXPECT_EQ(recorder.shown, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(gate.waiting().isEmpty());
    gate.release(); // one release too many changes nothing
    EXPECT_FALSE(gate.isHolding());

    NoticeGate::open(dialog("later"));
    EXPECT_EQ(recorder.shown.last(), QStringLiteral("later"));
}

// A kept notice stays kept until the user dismisses its box, whatever else becomes of the box
// (deleted with its window at the program's end); an earlier start's notice opens again as it was.
TEST(NoticeGateTest, AKeptNoticeCountsAsShownOnlyOnceDismissed) {
    TempDataFolder folder;
    QWidget owner;
    const auto notice = [&](const QString& text) {
        auto* box = PlainTextMessage::make(QMessageBox::Warning, QStringLiteral("Quillnest"), text,
                                           QStringLiteral("Details of ") + text, QMessageBox::Ok, &owner);
        box->setObjectName(QStringLiteral("failureMessage"));
        box->setDetailedText(QStringLiteral("Every file"));
        return box;
    };
    NoticeGate::shared().hold(); // behind the lock
    QMessageBox* waiting = notice(QStringLiteral("The backup is incomplete."));
    NoticeGate::openKept(waiting);
    NoticeGate::openKept(notice(QStringLiteral("The trash was emptied.")));
    delete waiting; // the program ended before the unlock
    const QList<KeptNotices::Notice> kept = KeptNotices::undismissed();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].text, QStringLiteral("The backup is incomplete."));
    EXPECT_EQ(kept[0].informativeText, QStringLiteral("Details of The backup is incomplete."));
    EXPECT_EQ(kept[0].detailedText, QStringLiteral("Every file"));
    EXPECT_EQ(kept[0].icon, int(QMessageBox::Warning));
    NoticeGate::shared().release();

    // The next start: the notice opens again; dismissed, it is gone for good.
    QMessageBox* again = NoticeGate::reopenKept(kept[0], &owner);
    ASSERT_TRUE(again->isVisible());
    EXPECT_EQ(again->objectName(), QStringLiteral("failureMessage"));
    EXPECT_EQ(again->text(), kept[0].text);
    EXPECT_EQ(again->informativeText(), kept[0].informativeText);
    EXPECT_EQ(again->detailedText(), kept[0].detailedText);
    again->button(QMessageBox::Ok)->click();
    ASSERT_EQ(KeptNotices::undismissed().size(), 1);
    EXPECT_EQ(KeptNotices::undismissed()[0].text, QStringLiteral("The trash was emptied."));
}

// A notice that comes while the user types in its window shows above it without taking the
// keyboard or a key: what is typed goes on into the text; turned to, the box answers as any. One
// that comes while nothing takes typed text opens as a dialog does, with the keyboard.
TEST(NoticeGateTest, ANoticeThatComesWhileTheUserTypesTakesNoKey) {
    TempDataFolder folder;
    QWidget window;
    auto* text = new QPlainTextEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    text->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), text);
    QTest::keyClicks(text, QStringLiteral("before "));

    auto* box = PlainTextMessage::make(QMessageBox::Information, QStringLiteral("Quillnest"),
                                       QStringLiteral("A sync kept a version beside yours."), QString(),
                                       QMessageBox::Ok, &window);
    NoticeGate::openKept(box);
    QApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::focusWidget(), text);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("and after"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("before and after "));
    EXPECT_TRUE(box->isVisible()) << "no key meant for the text closed it";
    ASSERT_EQ(KeptNotices::undismissed().size(), 1);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(KeptNotices::undismissed().isEmpty());

    // Nothing takes typed text: the notice takes the keyboard, as before.
    text->setReadOnly(true);
    auto* other =
        PlainTextMessage::make(QMessageBox::Information, QStringLiteral("Quillnest"),
                               QStringLiteral("The trash was emptied."), QString(), QMessageBox::Ok, &window);
    NoticeGate::openKept(other);
    EXPECT_TRUE(other->isVisible());
    EXPECT_EQ(other->windowModality(), Qt::WindowModal);
    other->button(QMessageBox::Ok)->click();
}

// A notice stands over the topmost dialog open over its window, wherever the user is: the window
// system keeps it above that one (its transient parent), it is the one that takes input when it
// takes any, and typed text still lands where it was typed. When the dialog it stands over closes,
// it moves down onto the window, still shown, never gone with it.
TEST(NoticeGateTest, ANoticeStandsAboveTheTopmostSheetOfItsWindow) {
    TempDataFolder folder;
    enum class Where { typingInWindow, sheetOpen, typingInSheet, panelOverSheet };
    const struct {
        Where where;
        const char* name;
    } cases[] = {
        {Where::typingInWindow, "typing in the window"},
        {Where::sheetOpen, "a sheet open"},
        {Where::typingInSheet, "typing in a sheet"},
        {Where::panelOverSheet, "a panel over a sheet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* body = new QPlainTextEdit(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        body->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        QPointer<QDialog> sheet;
        QPointer<QDialog> panel;
        QPlainTextEdit* typing = c.where == Where::typingInWindow ? body : nullptr;
        if (c.where != Where::typingInWindow) {
            sheet = new QDialog(&window);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            auto* field = new QPlainTextEdit(sheet);
            auto* button = new QPushButton(QStringLiteral("Import"), sheet);
            NoticeGate::open(sheet);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            QApplication::setActiveWindow(sheet);
            if (c.where == Where::typingInSheet) {
                field->setFocus();
                typing = field;
            } else {
                button->setFocus();
            }
            if (c.where == Where::panelOverSheet) {
                panel = new QDialog(sheet);
                NoticeGate::open(panel);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
                QApplication::setActiveWindow(panel);
            }
        }
        QWidget* topmost = panel ? panel.data() : sheet ? sheet.data() : &window;
        if (typing) {
            ASSERT_EQ(QApplication::focusWidget(), typing);
            QTest::keyClicks(typing, QStringLiteral("hello "));
        }

        // Comes with a sync, parented to the window as every view's notice is.
        QPointer<QMessageBox> box = PlainTextMessage::make(
            QMessageBox::Information, QStringLiteral("Quillnest"),
            QStringLiteral("The phone changed this entry."), QString(), QMessageBox::Ok, &window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        NoticeGate::openKept(box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(box->parentWidget()->window(), topmost);
        ASSERT_TRUE(box->windowHandle());
        EXPECT_EQ(box->windowHandle()->transientParent(), topmost->windowHandle()) << "kept above it";
        if (typing) {
            EXPECT_EQ(QApplication::focusWidget(), typing);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("world"));
            EXPECT_EQ(typing->toPlainText(), QStringLiteral("hello world"));
        } else {
            EXPECT_EQ(QApplication::activeModalWidget(), box.data()) << "the window's input goes to it";
        }

        if (sheet) {
            // The sheet closes (its job done) under the notice: the notice stays, over the window.
            if (panel)
                panel->close();
            sheet->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet; }));
            ASSERT_TRUE(box);
            ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }));
            EXPECT_EQ(box->parentWidget(), &window);
            EXPECT_EQ(box->windowHandle()->transientParent(), window.windowHandle());
        }
        box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(KeptNotices::undismissed().isEmpty());
    }
}
