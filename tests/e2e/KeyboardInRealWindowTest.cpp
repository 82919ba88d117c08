// The keyboard in the real program's window, on a desktop (a window manager gives the window the
// keyboard as it maps it): what a new user types right after an action lands where the action
// says, never in a toolbar button or a list's type-ahead.
#include "RealProgram.h"

#include "store/Journal.h"
#include "store/JournalEntry.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDateTime>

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

    static constexpr int firstRowTop = 170;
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

} // namespace
