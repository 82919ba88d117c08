// What the program looks like on a real X server without a compositing manager (Xvfb), in a
// child run of this test program on the xcb platform: the headless platform of the other tests
// draws what an X server may not show.
#include "platform/Popover.h"
#include "support/VirtualDisplay.h"
#include "window/ExportProgressCard.h"
#include "window/WindowTestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

namespace {

const char* childMarker = "QN_X11_DISPLAY_CHILD";

bool isChild() {
    return qEnvironmentVariableIsSet(childMarker);
}

// What the X server shows now in `rect` (global coordinates).
QImage onScreen(QWidget* any, const QRect& rect) {
    return any->screen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

} // namespace

TEST(RealDisplayX11, TheViewsAsAnXServerShowsThem) {
    runChildHalfOnDisplay(childMarker, QStringLiteral("RealDisplayX11Child.*"), QStringLiteral("2 tests"));
}

class RealDisplayX11Child : public WindowFixture {
protected:
    void SetUp() override {
        if (!isChild())
            GTEST_SKIP() << "runs on a private X server, started by RealDisplayX11";
        WindowFixture::SetUp();
    }
};

// The export card's bar fills as the count rises, on the screen itself.
TEST_F(RealDisplayX11Child, TheExportBarFillsAsTheCountRises) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    addJournal(QStringLiteral("Diary"));
    context().save();
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), EventLoopWait::patienceMs));
    state().setExportTotal(6000);
    state().setExportProgress(0);
    state().setIsExporting(true);
    // The count rises in steps spread over time, each shown before the next.
    for (int done = 0; done <= 3000; done += 150) {
        state().setExportProgress(done);
        QTest::qWait(15);
    }
    ASSERT_EQ(window->exportCard()->countText(), QStringLiteral("3000 of 6000 entries"));
    QProgressBar* bar = window->exportCard()->bar();
    const QRect shown(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    // Half the bar, give or take its rounded ends, once the server shows the last step.
    int filled = 0;
    int width = 0;
    const bool half = waitUntil([&] {
        const QImage image = onScreen(window.get(), shown);
        width = image.width();
        filled = 0;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, image.height() / 2).hsvSaturation() > 60)
                ++filled;
        }
        return filled > width * 4 / 10 && filled < width * 6 / 10;
    });
    EXPECT_TRUE(half) << filled << " of " << width;
    state().setIsExporting(false);
}

// Without a compositing manager a popover's corners are cut away, not shown black.
TEST_F(RealDisplayX11Child, APopoversCornersShowWhatIsUnderThem) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_FALSE(Popover::isTranslucencyAvailable()); // Xvfb has no compositing manager
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, Qt::white);
    backdrop.setPalette(palette);
    backdrop.setGeometry(0, 0, 600, 400);
    auto* anchor = new QLabel(QStringLiteral("anchor"), &backdrop);
    anchor->setGeometry(250, 20, 100, 30);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop, EventLoopWait::patienceMs));
    auto* popover =
        new Popover(new QLabel(QStringLiteral("Some text in a popover")), Qt::BottomEdge, &backdrop);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->popUp(anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover, EventLoopWait::patienceMs));
    const QRect frame(popover->mapToGlobal(QPoint(0, 0)), popover->size());
    QImage image;
    const auto corners = [&] {
        return QList<QPoint>{QPoint(0, image.height() - 1), QPoint(image.width() - 1, image.height() - 1),
                             QPoint(1, 12), QPoint(image.width() - 2, 12)};
    };
    // Once the server shows the panel drawn (its middle), the corners show the backdrop.
    waitUntil([&] {
        image = onScreen(&backdrop, frame);
        if (image.pixelColor(image.rect().center()).name() == QLatin1String("#ffffff"))
            return false;
        for (const QPoint corner : corners()) {
            if (image.pixelColor(corner).name() != QLatin1String("#ffffff"))
                return false;
        }
        return true;
    });
    for (const QPoint corner : corners()) {
        EXPECT_EQ(image.pixelColor(corner).name().toStdString(), "#ffffff")
            << corner.x() << "," << corner.y();
    }
    // The panel itself is drawn.
    EXPECT_NE(image.pixelColor(image.rect().center()).name().toStdString(), "#ffffff");
    popover->close();
}
