// A text dragged within the body with the mouse, on a real X server (the headless platform starts
// no drag): in a child run of this test program on the xcb platform, dragged through the server as
// a person drags it.
#include "editor/MacEditorView.h"
#include "support/EventLoopWait.h"
#include "support/VirtualDisplay.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

const char* dragChildMarker = "QN_X11_EDITOR_DRAG_CHILD";

class EditorDragX11Child : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(dragChildMarker))
            GTEST_SKIP() << "runs on a private X server, started by EditorDragX11";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

// The pointer's way through the server, one xdotool command: press, a few moves, release. The
// server queues them in order, and the program takes them in that order, the drag's own loop too.
bool dragOnServer(const QPoint& from, const QPoint& to) {
    const auto point = [](const QPoint& at) {
        return QStringList{QString::number(at.x()), QString::number(at.y())};
    };
    QStringList arguments{QStringLiteral("mousemove")};
    arguments << point(from) << QStringLiteral("mousedown") << QStringLiteral("1");
    for (int step = 1; step <= 4; ++step)
        arguments << QStringLiteral("mousemove") << point(from + (to - from) * step / 4);
    arguments << QStringLiteral("mousemove") << point(to + QPoint(1, 0)) << QStringLiteral("mousemove")
              << point(to) << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // The drag runs in the program's event loop while xdotool sends.
    return EventLoopWait::until([&] { return xdotool.state() == QProcess::NotRunning; }) &&
           xdotool.exitCode() == 0;
}

} // namespace

TEST(EditorDragX11, TextDraggedWithinTheBodyMoves) {
    runChildHalfOnDisplay(dragChildMarker, QStringLiteral("EditorDragX11Child.*"), QStringLiteral("1 test"));
}

// A line dragged from a body of mixed line ends to its end: the CR LF before it, which the drag
// does not move, stays a CR LF (Qt's own removal gave it the moved line's line feed); the moved
// line takes the break of the line it lands in.
TEST_F(EditorDragX11Child, AMovedLineKeepsTheBreaksItDoesNotMove) {
    QString bound = QStringLiteral("ab\r\ncd\nef\r\ngh");
    MacEditorView editor([&] { return bound; }, [&](const QString& text) { bound = text; });
    editor.resize(400, 300);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, EventLoopWait::patienceMs));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, EventLoopWait::patienceMs));
    ASSERT_EQ(editor.currentText(), bound);
    QTextDocument& document = *editor.document();
    QTextCursor line(&document);
    line.setPosition(document.findBlockByNumber(1).position());
    line.setPosition(document.findBlockByNumber(2).position(), QTextCursor::KeepAnchor);
    editor.setTextCursor(line);

    QTextCursor inside(&document);
    inside.setPosition(document.findBlockByNumber(1).position() + 1);
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    const QPoint from = editor.viewport()->mapToGlobal(editor.cursorRect(inside).center());
    const QPoint to = editor.viewport()->mapToGlobal(editor.cursorRect(end).center() + QPoint(2, 0));
    ASSERT_TRUE(dragOnServer(from, to));
    const QString expected = QStringLiteral("ab\r\nef\r\nghcd\r\n");
    EXPECT_TRUE(EventLoopWait::until([&] { return editor.currentText() == expected; }))
        << editor.currentText().toStdString();
    editor.commitPendingText();
    EXPECT_EQ(bound, expected);
}
