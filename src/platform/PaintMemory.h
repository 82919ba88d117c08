#pragma once

class QImage;
class QString;
class QWidget;

// The memory a large picture is painted into, taken in before the paint.
//
// A fresh picture's memory is handed out by the system one page at a time, the first time each
// page is written: painting a window's backing store or a large kept image through from top to
// bottom stops at every one of its pages (over a thousand for a full window), and each stop is
// dear on a virtual machine. Asked for the whole range in one call, the system maps it in at a
// fraction of that cost. The contents are left as they are.
namespace PaintMemory {

// Maps in the pages of `image` the system has not handed out yet. Any thread.
void mapIn(const QImage& image);

// Whether a backing store of the platform named so (QGuiApplication::platformName) has its memory
// as soon as it is sized, and hands it out before a paint begins: on X11 and offscreen it does;
// on Wayland the memory is made when a paint begins, and asking for it earlier is not safe.
bool storeMemoryIsMadeWhenSized(const QString& platformName);

// Sizes the backing store of the shown top-level `window` to the window, as its first paint would,
// and maps its memory in, on a platform whose store has its memory then. A maximised or
// full-screen window, whose size the window manager has yet to give, is left to its first paint.
// Main thread, after the window is shown.
void prepareBackingStore(QWidget* window);

} // namespace PaintMemory
