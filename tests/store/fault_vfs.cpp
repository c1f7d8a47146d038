/*
 * Wraps the process's default SQLite VFS so tests can make main database files refuse to open,
 * fail size queries and every read after the first, or open read-only, while counting opens and
 * open files. install registers the wrapper once, under NAME and not as the default. Its xOpen
 * places a FaultFile header in front of the real VFS's file object in one allocation, decides that
 * file's faults from the shared counters, and forwards the open with possibly changed flags. Each
 * file method then forwards to the real file through the header; only close, read and size query
 * also look at the header's fields. Every VFS-level entry except xOpen forwards unchanged.
 */
#include "fault_vfs.h"

#include <sqlite3.h>

#include <cstring>

namespace vornel::store::test {

namespace {

// The one shared FaultVfs that install hands out; x_open consumes its fault counters and counts
// opens, and x_open and x_close keep open_files.
FaultVfs state;
// SQLite keeps this pointer after registration, so it lives for the whole process and is filled
// only once.
sqlite3_vfs faulty_vfs;
// Null until the first install; it doubles as the sign that the wrapper is already registered.
sqlite3_vfs* real_vfs = nullptr;

// Our file: the real file's object follows it in the same allocation.
struct FaultFile {
    // Must stay the first member so the sqlite3_file pointer SQLite passes can be cast to
    // FaultFile.
    sqlite3_file base;
    // Set from SQLITE_OPEN_MAIN_DB; journal, WAL and temporary files are passed through, never
    // counted or failed.
    bool main_db;
    bool failing;
    // Number of reads so far, so the header read made while opening can pass.
    int reads;
    // The real file sits just past this header, in the extra room szOsFile reserves for the real
    // VFS.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FaultFile* ff(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
    return ff(f)->real();
}

// Takes one unit if any is left: a failed compare_exchange_weak reloads n and retries, so
// concurrent takers never drive the counter below zero. With 2 left, two calls return true, a
// third returns false.
bool take(std::atomic<int>& counter) {
    int n = counter.load();
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

int x_close(sqlite3_file* f) {
    // Only main database files that opened successfully reach here, since a failed open leaves
    // pMethods null and SQLite then skips xClose.
    if (ff(f)->main_db) --state.open_files;
    return real(f)->pMethods->xClose(real(f));
}
int x_read(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off) {
    // Post-increment: the first read sees 0 and passes, leaving 1; every later read of a failing
    // file returns SQLITE_IOERR_READ.
    if (ff(f)->main_db && ff(f)->failing && ff(f)->reads++ > 0) return SQLITE_IOERR_READ;
    return real(f)->pMethods->xRead(real(f), buf, amt, off);
}
int x_write(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
    return real(f)->pMethods->xWrite(real(f), buf, amt, off);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
    return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
    // failing is only ever set on main database files, so no main_db check is needed here.
    if (ff(f)->failing) return SQLITE_IOERR_FSTAT;
    return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}
int x_unlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int x_check_reserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int x_device_chars(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int x_shm_map(sqlite3_file* f, int pg, int sz, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), pg, sz, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}
int x_shm_unmap(sqlite3_file* f, int del) {
    return real(f)->pMethods->xShmUnmap(real(f), del);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int amt, void** out) {
    return real(f)->pMethods->xFetch(real(f), off, amt, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
    return real(f)->pMethods->xUnfetch(real(f), off, p);
}

// Version 3 announces the shared-memory and fetch entries, each of which forwards to the real
// file.
sqlite3_io_methods io_methods_v3 = {3,
                                    x_close,
                                    x_read,
                                    x_write,
                                    x_truncate,
                                    x_sync,
                                    x_file_size,
                                    x_lock,
                                    x_unlock,
                                    x_check_reserved,
                                    x_file_control,
                                    x_sector_size,
                                    x_device_chars,
                                    x_shm_map,
                                    x_shm_lock,
                                    x_shm_barrier,
                                    x_shm_unmap,
                                    x_fetch,
                                    x_unfetch};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* file = ff(f);
    // Cleared first so any early return leaves no methods for SQLite to call, and no close.
    file->base.pMethods = nullptr;
    file->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    file->reads = 0;
    file->failing = false;
    if (file->main_db) {
        ++state.opens;
        // Checked before failing_opens, so a refused open does not use up a failing slot; opens
        // counts this attempt either way.
        if (take(state.fail_opens)) return SQLITE_CANTOPEN;
        file->failing = take(state.failing_opens);
        if (state.force_readonly) {
            // Read-write and create are both dropped, so a missing file cannot be created under
            // this flag.
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        }
    }
    const int rc = real_vfs->xOpen(real_vfs, name, file->real(), flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    // Methods and the open_files count are set only after the real open succeeds, matching the
    // decrement in x_close.
    file->base.pMethods = &io_methods_v3;
    if (file->main_db) ++state.open_files;
    return SQLITE_OK;
}

int x_delete(sqlite3_vfs*, const char* name, int sync) {
    return real_vfs->xDelete(real_vfs, name, sync);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real_vfs->xAccess(real_vfs, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return real_vfs->xFullPathname(real_vfs, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) {
    return real_vfs->xDlOpen(real_vfs, name);
}
void x_dl_error(sqlite3_vfs*, int n, char* msg) {
    real_vfs->xDlError(real_vfs, n, msg);
}
void (*x_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) {
    return real_vfs->xDlSym(real_vfs, h, sym);
}
void x_dl_close(sqlite3_vfs*, void* h) {
    real_vfs->xDlClose(real_vfs, h);
}
int x_randomness(sqlite3_vfs*, int n, char* out) {
    return real_vfs->xRandomness(real_vfs, n, out);
}
int x_sleep(sqlite3_vfs*, int us) {
    return real_vfs->xSleep(real_vfs, us);
}
int x_current_time(sqlite3_vfs*, double* out) {
    return real_vfs->xCurrentTime(real_vfs, out);
}
int x_last_error(sqlite3_vfs*, int n, char* out) {
    return real_vfs->xGetLastError(real_vfs, n, out);
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
    return real_vfs->xCurrentTimeInt64(real_vfs, out);
}

}  // namespace

// On the first call: finds the default VFS, zero-fills the wrapper, and sizes szOsFile as header
// plus the real file so one allocation holds both. Version 2 leaves the version-3 system-call
// slots null from the memset. Every call, first or later, resets the fault settings.
FaultVfs& FaultVfs::install() {
    if (!real_vfs) {
        real_vfs = sqlite3_vfs_find(nullptr);
        std::memset(&faulty_vfs, 0, sizeof faulty_vfs);
        faulty_vfs.iVersion = 2;
        faulty_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
        faulty_vfs.mxPathname = real_vfs->mxPathname;
        faulty_vfs.zName = NAME;
        faulty_vfs.xOpen = x_open;
        faulty_vfs.xDelete = x_delete;
        faulty_vfs.xAccess = x_access;
        faulty_vfs.xFullPathname = x_full_pathname;
        faulty_vfs.xDlOpen = x_dl_open;
        faulty_vfs.xDlError = x_dl_error;
        faulty_vfs.xDlSym = x_dl_sym;
        faulty_vfs.xDlClose = x_dl_close;
        faulty_vfs.xRandomness = x_randomness;
        faulty_vfs.xSleep = x_sleep;
        faulty_vfs.xCurrentTime = x_current_time;
        faulty_vfs.xGetLastError = x_last_error;
        faulty_vfs.xCurrentTimeInt64 = x_current_time_int64;
        sqlite3_vfs_register(&faulty_vfs, 0);
    }
    state.reset();
    return state;
}

// open_files is left alone: it counts files still open and would go negative if zeroed while a
// connection holds one.
void FaultVfs::reset() {
    fail_opens = 0;
    failing_opens = 0;
    force_readonly = false;
    opens = 0;
}

}  // namespace vornel::store::test
