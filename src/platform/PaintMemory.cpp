#include "platform/PaintMemory.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

namespace PaintMemory {

namespace {

// Below this, the pages are so few that taking them one by one costs less than asking.
constexpr qsizetype smallestMapped = 64 * 1024;

} // namespace

void mapIn(const QImage& image) {
#ifdef MADV_POPULATE_WRITE
    if (image.isNull() || image.sizeInBytes() < smallestMapped)
        return;
    static const auto pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = uintptr_t(image.constBits());
    const uintptr_t first = start & ~(pageSize - 1);
    const uintptr_t end = start + uintptr_t(image.sizeInBytes());
    // Writing nothing, it only asks for the pages; a system without it (or memory it will not map
    // so) leaves the paint to take them one by one, as before.
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)image;
#endif
}

bool storeMemoryIsMadeWhenSized(const QString& platformName) {
    return platformName == QLatin1String("xcb") || platformName == QLatin1String("offscreen");
}

void prepareBackingStore(QWidget* window) {
    if (!window || !storeMemoryIsMadeWhenSized(QGuiApplication::platformName()))
        return;
    // A maximised or full-screen window takes its size from the window manager after it is shown:
    // a store made now would be thrown away.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QBackingStore* store = window->backingStore();
    if (!store)
        return;
    // The first paint resizes the store to the window the same way, and keeps it when it fits.
    if (store->size() != window->size())
        store->resize(window->size());
    QPaintDevice* device = store->paintDevice();
    if (device && device->devType() == QInternal::Image)
        mapIn(*static_cast<const QImage*>(device));
}

} // namespace PaintMemory
