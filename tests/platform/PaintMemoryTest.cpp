#include "platform/PaintMemory.h"

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace {

// Past the largest size the allocator ever serves from its heap: such a picture always gets
// memory of its own, fresh from the system and not yet mapped in.
constexpr int freshSide = 3000;

// How many of the pages under `image` are mapped in.
qsizetype residentPages(const QImage& image) {
    const auto pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = uintptr_t(image.constBits());
    const uintptr_t first = start & ~(pageSize - 1);
    const uintptr_t end = start + uintptr_t(image.sizeInBytes());
    std::vector<unsigned char> resident((end - first + pageSize - 1) / pageSize);
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0)
        return -1;
    return std::count_if(resident.begin(), resident.end(), [](unsigned char page) { return page & 1; });
}

qsizetype pagesOf(const QImage& image) {
    return image.sizeInBytes() / sysconf(_SC_PAGESIZE);
}

class SolidWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(12, 34, 56)); }
};

} // namespace

TEST(PaintMemory, MapsInAFreshPictureAndLeavesWhatItHolds) {
    QImage fresh(freshSide, freshSide, QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(fresh.isNull());
    ASSERT_LT(residentPages(fresh), pagesOf(fresh) / 2) << "the picture's memory was not fresh";
    PaintMemory::mapIn(fresh);
    EXPECT_GE(residentPages(fresh), pagesOf(fresh));

    // A picture already drawn on keeps every pixel, its first and last lines included.
    QImage drawn(640, 480, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(QColor(200, 10, 90));
    QPainter(&drawn).fillRect(QRect(0, 0, 640, 1), Qt::green);
    QPainter(&drawn).fillRect(QRect(0, 479, 640, 1), Qt::blue);
    const QImage before = drawn.copy();
    PaintMemory::mapIn(drawn);
    EXPECT_EQ(drawn, before);

    // Nothing to map: no memory at all, or too little to be worth asking.
    PaintMemory::mapIn(QImage());
    QImage small(8, 8, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::red);
    PaintMemory::mapIn(small);
    EXPECT_EQ(small.pixelColor(7, 7), QColor(Qt::red));
}

TEST(PaintMemory, ABackingStoreMappedInBeforeTheFirstPaintIsPaintedWhole) {
    SolidWidget window;
    window.resize(freshSide, freshSide);
    window.show();
    PaintMemory::prepareBackingStore(&window);

    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), window.size());
    QPaintDevice* device = store->paintDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->devType(), int(QInternal::Image));
    const auto* image = static_cast<const QImage*>(device);
    EXPECT_GE(residentPages(*image), pagesOf(*image));
    const uchar* const mapped = image->constBits();

    // The first paint keeps the store it finds sized to the window, and fills it through.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    image = static_cast<const QImage*>(store->paintDevice());
    EXPECT_EQ(image->constBits(), mapped);
    const qreal dpr = image->devicePixelRatio();
    for (const QPoint corner : {QPoint(0, 0), QPoint(freshSide - 1, freshSide - 1)})
        EXPECT_EQ(image->pixelColor(corner * dpr), QColor(12, 34, 56)) << corner.x();

    // A window that was never shown has no store yet: nothing happens.
    QWidget hidden;
    PaintMemory::prepareBackingStore(&hidden);
    PaintMemory::prepareBackingStore(nullptr);
}

TEST(PaintMemory, TakesTheStoresMemoryEarlyOnlyWhereSizingMakesIt) {
    const struct {
        const char* platform;
        bool early;
    } cases[] = {
        {"xcb", true},    {"offscreen", true}, {"wayland", false}, {"wayland-egl", false},
        {"eglfs", false}, {"linuxfb", false},  {"vnc", false},     {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaintMemory::storeMemoryIsMadeWhenSized(QString::fromLatin1(c.platform)), c.early)
            << c.platform;
}

TEST(PaintMemory, AMaximisedWindowsStoreIsLeftToItsFirstPaint) {
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SolidWidget window;
        window.resize(400, 300);
        window.setWindowState(state);
        window.show();
        QBackingStore* store = window.backingStore();
        ASSERT_NE(store, nullptr);
        const QSize before = store->size();
        PaintMemory::prepareBackingStore(&window);
        EXPECT_EQ(store->size(), before) << int(state);

        // Its first paint sizes the store and fills it, as ever.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        EXPECT_EQ(store->size(), window.size()) << int(state);
    }
}
