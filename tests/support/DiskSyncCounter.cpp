/*
 * Puts a SQLite file layer in front of the system's that passes calls on and counts the syncs
 * among them. vfsOpen places a CountedFile before the system's file object and points SQLite at
 * countedMethods; those functions step past the wrapper to the real file, and fileSync calls a
 * hook on the way. The layer, its method table and the system pointer are static, so connections
 * still open after the destructor can go on using them.
 */
#include "support/DiskSyncCounter.h"

#include <QThread>

#include <sqlite3.h>

#include <stdexcept>

std::atomic<int> DiskSyncCounter::s_main{0};
std::atomic<int> DiskSyncCounter::s_elsewhere{0};

namespace {

sqlite3_vfs* g_system = nullptr;
QThread* g_mainThread = nullptr;

// A file of the counting layer: the system's file follows it in the same block.
struct CountedFile {
    // Must stay the first member: SQLite holds the address of this base, and counted() casts it
    // back to the wrapper.
    sqlite3_file base;
    // The first byte after the wrapper: if the wrapper takes 8 bytes, the system's file starts at
    // byte 8. The constructor makes that room by adding the wrapper's size to szOsFile.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

CountedFile* counted(sqlite3_file* file) {
    return reinterpret_cast<CountedFile*>(file);
}

// The syncs are counted through a hook the counter sets.
void (*g_countSync)(bool onMain) = nullptr;

int fileClose(sqlite3_file* f) {
    const int rc =
        counted(f)->real()->pMethods ? counted(f)->real()->pMethods->xClose(counted(f)->real()) : SQLITE_OK;
    return rc;
}
int fileRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return counted(f)->real()->pMethods->xRead(counted(f)->real(), data, amount, offset);
}
int fileWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    return counted(f)->real()->pMethods->xWrite(counted(f)->real(), data, amount, offset);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return counted(f)->real()->pMethods->xTruncate(counted(f)->real(), size);
}
int fileSync(sqlite3_file* f, int flags) {
    // Counted before the call is passed on, so a sync that fails counts too. With no counter
    // living the hook is null and the sync just goes through.
    if (g_countSync)
        g_countSync(QThread::currentThread() == g_mainThread);
    return counted(f)->real()->pMethods->xSync(counted(f)->real(), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return counted(f)->real()->pMethods->xFileSize(counted(f)->real(), size);
}
int fileLock(sqlite3_file* f, int level) {
    return counted(f)->real()->pMethods->xLock(counted(f)->real(), level);
}
int fileUnlock(sqlite3_file* f, int level) {
    return counted(f)->real()->pMethods->xUnlock(counted(f)->real(), level);
}
int fileCheckReservedLock(sqlite3_file* f, int* out) {
    return counted(f)->real()->pMethods->xCheckReservedLock(counted(f)->real(), out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
    return counted(f)->real()->pMethods->xFileControl(counted(f)->real(), op, arg);
}
int fileSectorSize(sqlite3_file* f) {
    return counted(f)->real()->pMethods->xSectorSize(counted(f)->real());
}
int fileDeviceCharacteristics(sqlite3_file* f) {
    return counted(f)->real()->pMethods->xDeviceCharacteristics(counted(f)->real());
}
int fileShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return counted(f)->real()->pMethods->xShmMap(counted(f)->real(), page, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return counted(f)->real()->pMethods->xShmLock(counted(f)->real(), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) {
    counted(f)->real()->pMethods->xShmBarrier(counted(f)->real());
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
    return counted(f)->real()->pMethods->xShmUnmap(counted(f)->real(), deleteFlag);
}
int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return counted(f)->real()->pMethods->xFetch(counted(f)->real(), offset, amount, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return counted(f)->real()->pMethods->xUnfetch(counted(f)->real(), offset, page);
}

// Filled by position, so the order must be that of sqlite3_io_methods. The leading 3 is the
// table's version, which tells SQLite that the shared-memory and fetch functions are there.
const sqlite3_io_methods countedMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    CountedFile* wrapper = counted(file);
    wrapper->base.pMethods = nullptr;
    // The system's layer is handed its own object, here and in the functions below, as it may read
    // private data from it that g_counting lacks.
    const int rc = g_system->xOpen(g_system, name, wrapper->real(), flags, outFlags);
    // On failure base.pMethods stays null, which tells SQLite there is nothing to close; a real
    // file that did set its methods is therefore closed here.
    if (rc == SQLITE_OK)
        wrapper->base.pMethods = &countedMethods;
    else if (wrapper->real()->pMethods)
        wrapper->real()->pMethods->xClose(wrapper->real());
    return rc;
}
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return g_system->xDelete(g_system, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_system->xAccess(g_system, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_system->xFullPathname(g_system, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) {
    return g_system->xDlOpen(g_system, name);
}
void vfsDlError(sqlite3_vfs*, int size, char* out) {
    g_system->xDlError(g_system, size, out);
}
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_system->xDlSym(g_system, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) {
    g_system->xDlClose(g_system, handle);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return g_system->xRandomness(g_system, size, out);
}
int vfsSleep(sqlite3_vfs*, int micro) {
    return g_system->xSleep(g_system, micro);
}
int vfsCurrentTime(sqlite3_vfs*, double* out) {
    return g_system->xCurrentTime(g_system, out);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return g_system->xGetLastError(g_system, size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return g_system->xCurrentTimeInt64(g_system, out);
}

// Registered once and kept: connections opened through it hold on to it.
sqlite3_vfs g_counting{};

} // namespace

DiskSyncCounter::DiskSyncCounter() {
    // The hook doubles as the sign that a counter lives. Nothing has been changed yet, and no
    // destructor runs for the failed object, so the living counter goes on undisturbed.
    if (g_countSync)
        throw std::logic_error("One disk sync counter at a time");
    // Looked up once, before g_counting is registered; finding g_counting here would make it
    // forward to itself without end.
    if (!g_system)
        g_system = sqlite3_vfs_find(nullptr);
    g_mainThread = QThread::currentThread();
    reset();
    // Set from inside the class because the counts are private to it; a lambda without captures
    // fits the plain function pointer.
    g_countSync = [](bool onMain) { ++(onMain ? s_main : s_elsewhere); };
    // Version 2 covers xCurrentTimeInt64, set below; version 3 would promise system-call members
    // that are left null.
    g_counting.iVersion = 2;
    g_counting.szOsFile = int(sizeof(CountedFile)) + g_system->szOsFile;
    g_counting.mxPathname = g_system->mxPathname;
    g_counting.zName = "qn-sync-counter";
    g_counting.xOpen = vfsOpen;
    g_counting.xDelete = vfsDelete;
    g_counting.xAccess = vfsAccess;
    g_counting.xFullPathname = vfsFullPathname;
    g_counting.xDlOpen = vfsDlOpen;
    g_counting.xDlError = vfsDlError;
    g_counting.xDlSym = vfsDlSym;
    g_counting.xDlClose = vfsDlClose;
    g_counting.xRandomness = vfsRandomness;
    g_counting.xSleep = vfsSleep;
    g_counting.xCurrentTime = vfsCurrentTime;
    g_counting.xGetLastError = vfsGetLastError;
    g_counting.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The 1 makes this layer the default, so connections opened without naming one go through it.
    sqlite3_vfs_register(&g_counting, 1);
}

DiskSyncCounter::~DiskSyncCounter() {
    // New connections get the system's layer again; clearing the hook then stops the count for
    // those still open and lets another counter be made.
    sqlite3_vfs_unregister(&g_counting);
    g_countSync = nullptr;
}
