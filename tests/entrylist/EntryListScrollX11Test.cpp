// What the entry list shows on a real X server after it scrolls: Qt moves the pixels already on
// screen and repaints only the strip that came into view, so whatever the list draws over its
// rows (the pinned month header) must still end up where a full repaint would draw it.
#include "entrylist/EntryColumnState.h"
#include "entrylist/EntryColumnView.h"
#include "entrylist/EntryTableModel.h"
#include "entrylist/EntryTableView.h"
#include "navigation/NavigationState.h"
#include "support/StoreFixture.h"
#include "support/VirtualDisplay.h"
#include "window/WidgetTestHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace WidgetTestHelpers;

namespace {

const char* childMarker = "QN_X11_ENTRY_LIST_CHILD";

class EntryListScrollX11Child : public StoreFixture {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(childMarker))
            GTEST_SKIP() << "runs on a private X server, started by EntryListScrollX11";
        StoreFixture::SetUp();
    }
    void TearDown() override {
        column.reset();
        settle();
        StoreFixture::TearDown();
    }

    // What the X server shows now of the table's viewport.
    QImage shownList() const {
        QWidget* viewport = column->table()->viewport();
        const QPoint at = viewport->mapToGlobal(QPoint(0, 0));
        return viewport->screen()
            ->grabWindow(0, at.x(), at.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // Lets every paint the last step asked for reach the server.
    void flush() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QTest::qWait(30);
        }
    }
    // A notch of the wheel over the middle of the list.
    void wheel(int angle) {
        QWidget* viewport = column->table()->viewport();
        const QPoint at = viewport->rect().center();
        QWheelEvent event(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }
    // The rows of the list that differ between two pictures of it.
    static QList<int> differingRows(const QImage& a, const QImage& b) {
        QList<int> rows;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
            if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) != 0)
                rows << y;
        }
        return rows;
    }

    NavigationState nav;
    std::unique_ptr<EntryColumnView> column;
};

} // namespace

TEST(EntryListScrollX11, TheListAsAnXServerShowsItAfterScrolling) {
    runChildHalfOnDisplay(childMarker, QStringLiteral("EntryListScrollX11Child.*"), QStringLiteral("1 test"));
}

// Wheel notches down through several months and back up, each painted as it comes: the list then
// looks as a full repaint draws it, with one month header pinned at the top and none left behind.
TEST_F(EntryListScrollX11Child, AfterWheelScrollingTheListLooksAsAFullRepaintDrawsIt) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto journal = addJournal();
    // Entries every fourth day: a month header every eight rows or so.
    for (int i = 0; i < 160; ++i)
        addEntry(journal, QStringLiteral("Entry %1").arg(i), QStringLiteral("A line of text"),
                 QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC).addDays(-4 * i));
    context().save();
    column = std::make_unique<EntryColumnView>(&nav, context());
    column->state()->setCalendarTimeZone(QTimeZone::utc());
    column->setGeometry(300, 100, 420, 800);
    QCursor::setPos(10, 10); // away from the rows: no hover
    column->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(column.get()));
    column->setActiveJournal(journal);
    ASSERT_TRUE(waitUntil([&] { return !column->state()->isLoading(); }, 15000));
    flush();
    QScrollBar* bar = column->table()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 2000);

    for (int i = 0; i < 12; ++i) {
        wheel(-120);
        flush();
    }
    ASSERT_GT(bar->value(), 0);
    for (int i = 0; i < 7; ++i) {
        wheel(120);
        flush();
    }
    ASSERT_GT(bar->value(), 0);
    ASSERT_GE(column->table()->floatingHeaderRow(), 0) << "a month header is pinned";
    const QImage scrolled = shownList();

    column->table()->viewport()->repaint();
    flush();
    const QImage repainted = shownList();
    const QList<int> rows = differingRows(scrolled, repainted);
    EXPECT_TRUE(rows.isEmpty()) << rows.size() << " rows of pixels differ, from y = " << rows.value(0);
    if (!rows.isEmpty()) {
        scrolled.save(QDir::temp().filePath(QStringLiteral("entry-list-scrolled.png")));
        repainted.save(QDir::temp().filePath(QStringLiteral("entry-list-repainted.png")));
    }
}
