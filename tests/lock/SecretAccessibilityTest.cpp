// What an assistive client hears of the secret fields while a passcode or the account password is
// typed: accessibility on, every event the program sends recorded in process, as the AT-SPI
// bridge would receive it.
#include "LockTestSupport.h"

#include "lock/LockOverlayView.h"
#include "lock/LockShield.h"
#include "lock/PasscodeDots.h"
#include "lock/PasscodeManagementView.h"

#include <QAccessible>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

// The platform's switch: a screen reader turns it on through the AT-SPI bridge; the offscreen
// platform has no bridge, and the public QAccessible::setActive() does not reach it.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

using namespace LockTest;

namespace {

// Everything an event can carry as text, for the events of the widgets under `root`.
QStringList g_heard;
QWidget* g_root = nullptr;

void record(QAccessibleEvent* event) {
    auto* widget = qobject_cast<QWidget*>(event->object());
    if (!widget || !g_root || (widget != g_root && !g_root->isAncestorOf(widget)))
        return;
    switch (event->type()) {
    case QAccessible::TextInserted:
        g_heard << static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        g_heard << static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated:
        g_heard << static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted()
                << static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved();
        break;
    case QAccessible::ValueChanged:
        g_heard << static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
        break;
    default:
        break;
    }
    // What a client reads back when told of a change.
    if (QAccessibleInterface* element = event->accessibleInterface()) {
        for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
            g_heard << element->text(kind);
        if (QAccessibleTextInterface* text = element->textInterface())
            g_heard << text->text(0, text->characterCount());
    }
}

// Accessibility on, with every event recorded, for the test's lifetime.
class Listening {
public:
    explicit Listening(QWidget* root) {
        g_heard.clear();
        g_root = root;
        platform()->setActive(true);
        m_previous = QAccessible::installUpdateHandler(record);
    }
    ~Listening() {
        QAccessible::installUpdateHandler(m_previous);
        platform()->setActive(false);
        g_root = nullptr;
    }
    // Whether anything heard holds one of the typed characters.
    static testing::AssertionResult heardNoneOf(const QString& typed) {
        for (const QString& text : std::as_const(g_heard)) {
            for (const QChar c : typed) {
                if (text.contains(c))
                    return testing::AssertionFailure() << "heard \"" << text.toStdString() << "\"";
            }
        }
        return testing::AssertionSuccess();
    }

private:
    static QPlatformAccessibility* platform() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    QAccessible::UpdateHandler m_previous = nullptr;
};

class SecretAccessibilityTest : public ::testing::Test {
protected:
    TempDataFolder folder;
    FakeLock fake;
    std::unique_ptr<AppLockManager> lock = fake.make();
};

} // namespace

TEST_F(SecretAccessibilityTest, TheLockScreenFieldsAnnounceNoTypedCharacter) {
    ASSERT_EQ(setPasscode(*lock, QStringLiteral("1357")), std::nullopt);
    QWidget window;
    window.resize(800, 600);
    auto* shield = new LockShield(*lock, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, EventLoopWait::patienceMs));
    lock->lock();
    ASSERT_TRUE(shield->isShielding());
    LockOverlayView* overlay = shield->overlay();
    Listening listening(&window);

    // A wrong passcode, then the account password of "Forgot Passcode?".
    QTest::keyClicks(overlay->pinField(), QStringLiteral("2468"));
    ASSERT_TRUE(waitUntil([&] { return !overlay->errorMessage().isEmpty(); }));
    QTest::keyClicks(overlay->pinField(), QStringLiteral("24"));
    QTest::keyClick(overlay->pinField(), Qt::Key_Backspace);
    QTest::mouseClick(overlay->forgotButton(), Qt::LeftButton);
    ASSERT_FALSE(overlay->accountPanel()->isHidden());
    QTest::keyClicks(overlay->accountPasswordField(), QStringLiteral("qxjz"));
    QTest::keyClick(overlay->accountPasswordField(), Qt::Key_Backspace);
    QTest::keyClick(overlay->accountPasswordField(), Qt::Key_Return);
    ASSERT_EQ(fake.auth->passwordsSeen, std::vector<QByteArray>{"qxj"});

    EXPECT_FALSE(g_heard.isEmpty()) << "the fields tell that something was typed";
    EXPECT_TRUE(Listening::heardNoneOf(QStringLiteral("2468qxjz")));
    fake.answerAccountCheck(false);
}

TEST_F(SecretAccessibilityTest, TheSetupFieldAnnouncesNoTypedCharacter) {
    PasscodeManagementView view(*lock);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, EventLoopWait::patienceMs));
    Listening listening(&view);
    QTest::keyClicks(view.pinField(), QStringLiteral("8642"));
    ASSERT_EQ(view.step(), PasscodeManagementView::SetupStep::confirm);
    QTest::keyClicks(view.pinField(), QStringLiteral("975"));
    EXPECT_FALSE(g_heard.isEmpty());
    EXPECT_TRUE(Listening::heardNoneOf(QStringLiteral("8642975")));
}

// A paste reaches a secret field, and nothing of the secret can be copied out of it.
TEST_F(SecretAccessibilityTest, ASecretFieldGivesNothingToTheClipboard) {
    PasscodeManagementView view(*lock);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, EventLoopWait::patienceMs));
    QClipboard* clipboard = QGuiApplication::clipboard();
    QTest::keyClicks(view.pinField(), QStringLiteral("12"));
    clipboard->setText(QStringLiteral("34"));
    QTest::keySequence(view.pinField(), QKeySequence(QKeySequence::Paste));
    ASSERT_EQ(view.step(), PasscodeManagementView::SetupStep::confirm) << "a pasted passcode is taken";

    QTest::keyClicks(view.pinField(), QStringLiteral("56"));
    clipboard->setText(QStringLiteral("untouched"));
    for (const QKeySequence::StandardKey key :
         {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut})
        QTest::keySequence(view.pinField(), QKeySequence(key));
    EXPECT_EQ(clipboard->text(), QStringLiteral("untouched"));
    EXPECT_EQ(view.dots()->filled(), 2) << "nothing was cut away";
}
