#include "platform/MemoryRelease.h"

#include "platform/BackgroundWork.h"
#include "platform/ThreadHandOff.h"

#include <QThreadPool>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MemoryRelease {

void returnFreedMemory() {
#if defined(__GLIBC__)
    // One walk at a time is enough: one asked for while another is under way would find little.
    static std::atomic<bool> running{false};
    if (running.exchange(true))
        return;
    ThreadHandOff::start(*BackgroundWork::pool(), [] {
        malloc_trim(0);
        running = false;
    });
#endif
}

} // namespace MemoryRelease
