// The keyboard in the real program's window, on a desktop (a window manager gives the window the
// keyboard as it maps it): what a new user types right after an action lands where the action
// says, never in a toolbar button or a list's type-ahead.
#include "RealProgram.h"

#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QPoint>

namespace {

class KeyboardInRealWindowTest : public RealProgram {
protected:
    KeyboardInRealWindowTest() : RealProgram(WindowManager::matchbox) {}

    // One journal with one entry, dated after today so that it stays the list's first row
    // whatever is made now.
    void makeStoreWithOneEntry() {
        QDir().mkpath(dataFolder());
        const auto container = ModelContainer::open(dataFolder() + QStringLiteral("/default.sqlite"));
        ModelContext& context = container->mainContext();
        auto journal = Journal::make(QStringLiteral("Personal"), QStringLiteral("#007AFF"),
                                     QStringLiteral("book.closed.fill"), 0);
        context.insert(journal);
        context.insert(JournalEntry::make(QStringLiteral("Planned"), QStringLiteral("Left as it is."),
                                          QDateTime::currentDateTime().addDays(2), std::nullopt, journal));
        context.save();
    }

    void keys(const QString& sequence) {
        ASSERT_EQ(xdotool({QStringLiteral("key"), sequence}).exitCode, 0) << diagnosis();
    }
    void type(const QString& text) {
        ASSERT_EQ(
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text}).exitCode,
            0)
            << diagnosis();
    }
    // A click on the first row of the entry list, under its month's header.
    void clickFirstRow(const QString& window) {
        const QHash<QString, int> at = geometry(window);
        // The sidebar's ideal width, then into the middle column; below the menu bar, the
        // toolbar, the column's search row and toolbar, and the month header.
        const int x = at.value(QStringLiteral("X")) + 260 + 160;
        const int y = at.value(QStringLiteral("Y")) + firstRowTop + 40;
        ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                           QStringLiteral("click"), QStringLiteral("1")})
                      .exitCode,
                  0)
            << diagnosis();
    }

    // The point `x`, `y` from the window's top left corner (negative: from its right or bottom
    // edge) on the screen.
    QPoint onScreen(const QString& window, int x, int y) {
        const QHash<QString, int> at = geometry(window);
        return {at.value(QStringLiteral("X")) + (x < 0 ? at.value(QStringLiteral("WIDTH")) + x : x),
                at.value(QStringLiteral("Y")) + (y < 0 ? at.value(QStringLiteral("HEIGHT")) + y : y)};
    }
    void clickAt(const QString& window, int x, int y) {
        const QPoint at = onScreen(window, x, y);
        ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QStringLiteral("1")})
                      .exitCode,
                  0)
            << diagnosis();
    }
    // The brightness (0 to 255) of the screen's pixel at `at`, as drawn now; -1 when unread.
    int brightnessAt(QPoint at) {
        QProcess grab;
        grab.setProcessEnvironment(environment());
        grab.start(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                    QStringLiteral("x11grab"), QStringLiteral("-video_size"), QStringLiteral("1x1"),
                    QStringLiteral("-i"),
                    QStringLiteral("%1+%2,%3").arg(display->name()).arg(at.x()).arg(at.y()),
                    QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                    QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("gray"),
                    QStringLiteral("-")});
        if (!grab.waitForFinished(10000))
            return -1;
        const QByteArray pixel = grab.readAllStandardOutput();
        return pixel.isEmpty() ? -1 : int(uchar(pixel.front()));
    }
    // The body the store holds for the entry of this title.
    QString storedBody(const SyncPayload& stored, const QString& title) {
        for (const SyncEntryDTO& entry : stored.entries) {
            if (entry.title == title)
                return entry.bodyText;
        }
        return QStringLiteral("(no entry \"%1\")").arg(title);
    }

    static constexpr int firstRowTop = 170;
    // Places in the window as the window manager shows it (the detail column's controls from its
    // right edge).
    static constexpr int editSegmentFromRight = -260, modeRowY = 82;
    static constexpr int templatesX = 1031, templatesY = 233, firstTemplateY = 256;
};

TEST_F(KeyboardInRealWindowTest, TypingRightAfterCtrlNLandsInTheNewEntry) {
    makeStoreWithOneEntry();
    const QString window = start();
    ASSERT_FALSE(window.isEmpty()) << diagnosis();
    ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);

    // Freshly started: Ctrl+N, then typing at once.
    keys(QStringLiteral("ctrl+n"));
    type(QStringLiteral("Hello world"));
    // A row of the list clicked (it then has the keyboard), then a new entry again.
    clickFirstRow(window);
    keys(QStringLiteral("ctrl+n"));
    type(QStringLiteral("Second thought"));
    keys(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(waitForExit()) << diagnosis();

    QStringList bodies;
    bool plannedUnchanged = false;
    const SyncPayload stored = dump();
    for (const SyncEntryDTO& entry : stored.entries) {
        if (entry.title == QStringLiteral("Planned"))
            plannedUnchanged = entry.bodyText == QStringLiteral("Left as it is.");
        else
            bodies << entry.bodyText;
    }
    bodies.sort();
    EXPECT_EQ(stored.entries.size(), 3) << diagnosis();
    EXPECT_EQ(bodies, QStringList({QStringLiteral("Hello world"), QStringLiteral("Second thought")}))
        << diagnosis();
    EXPECT_TRUE(plannedUnchanged) << "the entry made before was changed";
}

// The commonest ways into writing, each typed into right after it, as a user does: a row
// clicked, then Edit (the entry opened in Preview); a template chosen in a new entry.
TEST_F(KeyboardInRealWindowTest, TypingRightAfterEditOrATemplateLandsInTheBody) {
    makeStoreWithOneEntry();
    const QString window = start();
    ASSERT_FALSE(window.isEmpty()) << diagnosis();
    ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);

    // A row, then Edit: the letters go on at the end of the body, not into the list's type-ahead.
    // The editor is drawn (its light mode row over the journal page's dark one) before its Edit
    // segment is clicked, as a user sees it first. A click that came before the row was there (a
    // slow start) is made again, as a user would.
    const QPoint edit = onScreen(window, editSegmentFromRight, modeRowY);
    ASSERT_TRUE(EventLoopWait::until([&] {
        clickFirstRow(window);
        return brightnessAt(edit) > 200;
    })) << "no editor was drawn";
    clickAt(window, editSegmentFromRight, modeRowY);
    type(QStringLiteral(" Then more."));

    // A new entry, then its first template (the menu opens on the press and holds the pointer,
    // so the next click lands in it): the writing goes on after the template.
    keys(QStringLiteral("ctrl+n"));
    clickAt(window, templatesX, templatesY);
    clickAt(window, templatesX + 24, firstTemplateY);
    type(QStringLiteral("TEMPLATETYPED"));

    keys(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(waitForExit()) << diagnosis();
    const SyncPayload stored = dump();
    EXPECT_EQ(storedBody(stored, QStringLiteral("Planned")), QStringLiteral("Left as it is. Then more."))
        << diagnosis();
    QString templated;
    for (const SyncEntryDTO& entry : stored.entries) {
        if (entry.title != QStringLiteral("Planned"))
            templated = entry.bodyText;
    }
    EXPECT_EQ(stored.entries.size(), 2);
    EXPECT_TRUE(templated.startsWith(QStringLiteral("### ")) &&
                templated.endsWith(QStringLiteral("TEMPLATETYPED")))
        << templated.toStdString();
}

} // namespace
