#pragma once

// Hands memory the program has freed back to the system. The allocator keeps freed pages for its
// next requests, so a process that let go of a large working set (a journal read through, the
// thumbnails of a long scroll) would otherwise stay as large as it was at its largest.
namespace MemoryRelease {

// Returns the free pages of every allocator arena to the system, on a worker of the background
// pool (it walks the whole heap, which takes some milliseconds). Any thread.
void returnFreedMemory();

} // namespace MemoryRelease
