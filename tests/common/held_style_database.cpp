// Loaded into a test program before it starts (LD_PRELOAD), this plays another program that
// holds the style database: every write lock on a database file named RPDB.mdb is refused as
// busy, as SQLite's own locks refuse it while another connection writes; reading goes on.
//
// It wraps SQLite's default file-system layer and makes the wrapper the default: each file is
// opened by the system's layer, and each call on it goes there, the refused locks apart.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace {

sqlite3_vfs* g_system = nullptr;
sqlite3_vfs g_held;
sqlite3_io_methods g_methods;

// Our part of a file, followed in the same allocation by the system layer's own.
struct HeldFile {
    sqlite3_file base;
    bool held;  // a database file named RPDB.mdb
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

HeldFile* Held(sqlite3_file* file) { return reinterpret_cast<HeldFile*>(file); }
sqlite3_file* Real(sqlite3_file* file) { return Held(file)->Real(); }

bool NamesTheStyleDatabase(const char* name) {
    if (!name) return false;
    const char* slash = std::strrchr(name, '/');
    return std::strcmp(slash ? slash + 1 : name, "RPDB.mdb") == 0;
}

int Lock(sqlite3_file* file, int level) {
    if (Held(file)->held && level >= SQLITE_LOCK_RESERVED) return SQLITE_BUSY;
    return Real(file)->pMethods->xLock(Real(file), level);
}

int Close(sqlite3_file* file) { return Real(file)->pMethods->xClose(Real(file)); }
int Read(sqlite3_file* f, void* to, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), to, n, at); }
int Write(sqlite3_file* f, const void* from, int n, sqlite3_int64 at) {
    return Real(f)->pMethods->xWrite(Real(f), from, n, at);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** map) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, map);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
int Fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** page) {
    return Real(f)->pMethods->xFetch(Real(f), at, n, page);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 at, void* page) { return Real(f)->pMethods->xUnfetch(Real(f), at, page); }

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    HeldFile* held = Held(file);
    held->base.pMethods = nullptr;
    held->held = (flags & SQLITE_OPEN_MAIN_DB) && NamesTheStyleDatabase(name);
    const int rc = g_system->xOpen(g_system, name, held->Real(), flags, outFlags);
    if (held->Real()->pMethods) held->base.pMethods = &g_methods;
    return rc;
}

__attribute__((constructor)) void HoldTheStyleDatabase() {
    g_system = sqlite3_vfs_find(nullptr);
    if (!g_system) {
        std::fprintf(stderr, "held_style_database: SQLite has no file-system layer\n");
        return;
    }
    // The calls on files the system layer offers (version 3: memory maps too).
    g_methods = sqlite3_io_methods{3,        Close,     Read,       Write,       Truncate,          Sync,
                                   FileSize, Lock,      Unlock,     CheckReservedLock, FileControl, SectorSize,
                                   DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch};
    // The layer's other calls (names, access, time, randomness) are the system's own: they
    // read nothing of the layer they are given but its path limit, which is copied.
    g_held = *g_system;
    g_held.szOsFile = static_cast<int>(sizeof(HeldFile)) + g_system->szOsFile;
    g_held.zName = "held-style-database";
    g_held.pNext = nullptr;
    g_held.xOpen = Open;
    if (sqlite3_vfs_register(&g_held, 1) != SQLITE_OK) {
        std::fprintf(stderr, "held_style_database: the layer was not registered\n");
        return;
    }
    std::fprintf(stderr, "held_style_database: every write lock on RPDB.mdb is refused\n");
}

}  // namespace
