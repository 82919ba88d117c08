// Compiled into every program of the project (see qn_use_program_allocator), which links jemalloc
// as its malloc.
//
// With glibc's allocator, memory freed in bulk (the rows of a large journal let go when a newer
// read replaces them, a closed window's views) is only set aside; the next allocation that its
// small caches cannot serve sorts all of it first, one cache miss per freed block. Those
// allocations mostly happen while the window paints, so the sorting showed as a single frame
// held for 40-80 ms after a large list changed. jemalloc frees into per-size slabs at once and
// never defers work to a later allocation.
//
// jemalloc reads these options when it starts, before main(). Background threads give unused
// pages back to the system on their own schedule, so neither the main thread nor a worker pays
// for that in the middle of an allocation.
extern "C" {
// NOLINTNEXTLINE: the name and type are jemalloc's.
extern const char* const malloc_conf;
const char* const malloc_conf = "background_thread:true";
}
