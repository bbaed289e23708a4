// The failing file layer: an SQLite VFS over the engine's own ("unix"), whose files wrap
// the real ones and forward every call, failing a chosen read, write or sync on the way.
#include "data/store/fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ormile::store {
namespace {

constexpr const char* kVfsName = "ormile-faults";

// What is armed. kNone when nothing is. Written under gArmMutex, read without it.
constexpr int kNone = -1;
std::atomic<int> gKind{kNone};
std::atomic<int64_t> gTarget{0};
std::atomic<bool> gPersistent{false};
// Operations since the last arm: writes, syncs, reads.
std::atomic<int64_t> gWrites{0}, gSyncs{0}, gReads{0};
std::atomic<int64_t> gFaults{0};
std::mutex gArmMutex;

std::atomic<bool> gInstalled{false};  // connections are to use the layer
std::once_flag gRegisterOnce, gEnvOnce;
sqlite3_vfs* gRoot = nullptr;  // set once, before gInstalled
sqlite3_vfs gVfs;
// Set from the environment once, before any file is opened through the layer.
bool gLogFaults = false;
std::string gLogPath;

struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;  // the engine's own file, placed right after this struct
  const char* path;    // valid until xClose (the engine's promise for named files)
  bool counted;        // a file of the data directory, not a temporary one
};

sqlite3_file* realOf(sqlite3_file* f) {
  return reinterpret_cast<FaultFile*>(f)->real;
}

void logFault(FaultInjection::Kind kind, int64_t n, const FaultFile* f) {
  if (!gLogFaults) return;
  std::lock_guard<std::mutex> lock(gArmMutex);
  FILE* out = gLogPath.empty() ? stderr : std::fopen(gLogPath.c_str(), "a");
  if (!out) return;
  std::fprintf(out, "%s %lld %s\n", FaultInjection::kindName(kind), static_cast<long long>(n),
               f->path ? f->path : "");
  if (out != stderr) std::fclose(out);
}

// Whether the operation just counted as the `n`th of its kind fails.
bool hits(FaultInjection::Kind kind, int64_t n) {
  if (gKind.load(std::memory_order_acquire) != int(kind)) return false;
  int64_t target = gTarget.load(std::memory_order_relaxed);
  return n == target || (n > target && gPersistent.load(std::memory_order_relaxed));
}

int xClose(sqlite3_file* f) {
  return realOf(f)->pMethods->xClose(realOf(f));
}

int xRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  auto* ff = reinterpret_cast<FaultFile*>(f);
  if (ff->counted) {
    int64_t n = gReads.fetch_add(1, std::memory_order_relaxed) + 1;
    if (hits(FaultInjection::Kind::Read, n)) {
      gFaults.fetch_add(1, std::memory_order_relaxed);
      logFault(FaultInjection::Kind::Read, n, ff);
      return SQLITE_IOERR_READ;
    }
  }
  return ff->real->pMethods->xRead(ff->real, buf, amount, offset);
}

int xWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  auto* ff = reinterpret_cast<FaultFile*>(f);
  if (ff->counted) {
    int64_t n = gWrites.fetch_add(1, std::memory_order_relaxed) + 1;
    if (hits(FaultInjection::Kind::Write, n)) {
      gFaults.fetch_add(1, std::memory_order_relaxed);
      logFault(FaultInjection::Kind::Write, n, ff);
      return SQLITE_IOERR_WRITE;
    }
    if (hits(FaultInjection::Kind::Full, n)) {
      // Past the first failure, a full disk still takes writes within a file's length.
      sqlite3_int64 size = 0;
      bool grows = n == gTarget.load(std::memory_order_relaxed) ||
                   ff->real->pMethods->xFileSize(ff->real, &size) != SQLITE_OK ||
                   offset + amount > size;
      if (grows) {
        gFaults.fetch_add(1, std::memory_order_relaxed);
        logFault(FaultInjection::Kind::Full, n, ff);
        return SQLITE_FULL;
      }
    }
  }
  return ff->real->pMethods->xWrite(ff->real, buf, amount, offset);
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return realOf(f)->pMethods->xTruncate(realOf(f), size);
}

int xSync(sqlite3_file* f, int flags) {
  auto* ff = reinterpret_cast<FaultFile*>(f);
  if (ff->counted) {
    int64_t n = gSyncs.fetch_add(1, std::memory_order_relaxed) + 1;
    if (hits(FaultInjection::Kind::Sync, n)) {
      gFaults.fetch_add(1, std::memory_order_relaxed);
      logFault(FaultInjection::Kind::Sync, n, ff);
      return SQLITE_IOERR_FSYNC;
    }
  }
  return ff->real->pMethods->xSync(ff->real, flags);
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int xLock(sqlite3_file* f, int level) {
  return realOf(f)->pMethods->xLock(realOf(f), level);
}
int xUnlock(sqlite3_file* f, int level) {
  return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
  return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
  return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
  return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
  return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  sqlite3_file* r = realOf(f);
  if (r->pMethods->iVersion < 2 || !r->pMethods->xShmMap) return SQLITE_IOERR_SHMMAP;
  return r->pMethods->xShmMap(r, region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  sqlite3_file* r = realOf(f);
  if (r->pMethods->iVersion < 2 || !r->pMethods->xShmLock) return SQLITE_IOERR_SHMLOCK;
  return r->pMethods->xShmLock(r, offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
  sqlite3_file* r = realOf(f);
  if (r->pMethods->iVersion >= 2 && r->pMethods->xShmBarrier) r->pMethods->xShmBarrier(r);
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
  sqlite3_file* r = realOf(f);
  if (r->pMethods->iVersion < 2 || !r->pMethods->xShmUnmap) return SQLITE_OK;
  return r->pMethods->xShmUnmap(r, deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  sqlite3_file* r = realOf(f);
  // No memory map: the engine then reads through xRead, where the faults are.
  if (reinterpret_cast<FaultFile*>(f)->counted || r->pMethods->iVersion < 3 ||
      !r->pMethods->xFetch) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return r->pMethods->xFetch(r, offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  sqlite3_file* r = realOf(f);
  if (r->pMethods->iVersion < 3 || !r->pMethods->xUnfetch) return SQLITE_OK;
  return r->pMethods->xUnfetch(r, offset, p);
}

const sqlite3_io_methods kMethods = {
    .iVersion = 3,
    .xClose = xClose,
    .xRead = xRead,
    .xWrite = xWrite,
    .xTruncate = xTruncate,
    .xSync = xSync,
    .xFileSize = xFileSize,
    .xLock = xLock,
    .xUnlock = xUnlock,
    .xCheckReservedLock = xCheckReservedLock,
    .xFileControl = xFileControl,
    .xSectorSize = xSectorSize,
    .xDeviceCharacteristics = xDeviceCharacteristics,
    .xShmMap = xShmMap,
    .xShmLock = xShmLock,
    .xShmBarrier = xShmBarrier,
    .xShmUnmap = xShmUnmap,
    .xFetch = xFetch,
    .xUnfetch = xUnfetch,
};

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* ff = reinterpret_cast<FaultFile*>(f);
  ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
  ff->real->pMethods = nullptr;
  ff->path = name;
  constexpr int kDataFiles =
      SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;
  ff->counted = name != nullptr && (flags & kDataFiles) != 0;
  int rc = gRoot->xOpen(gRoot, name, ff->real, flags, outFlags);
  f->pMethods = ff->real->pMethods ? &kMethods : nullptr;
  return rc;
}
int vDelete(sqlite3_vfs*, const char* name, int syncDir) {
  return gRoot->xDelete(gRoot, name, syncDir);
}
int vAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return gRoot->xAccess(gRoot, name, flags, out);
}
int vFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return gRoot->xFullPathname(gRoot, name, n, out);
}
void* vDlOpen(sqlite3_vfs*, const char* name) {
  return gRoot->xDlOpen(gRoot, name);
}
void vDlError(sqlite3_vfs*, int n, char* out) {
  gRoot->xDlError(gRoot, n, out);
}
void (*vDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return gRoot->xDlSym(gRoot, handle, symbol);
}
void vDlClose(sqlite3_vfs*, void* handle) {
  gRoot->xDlClose(gRoot, handle);
}
int vRandomness(sqlite3_vfs*, int n, char* out) {
  return gRoot->xRandomness(gRoot, n, out);
}
int vSleep(sqlite3_vfs*, int microseconds) {
  return gRoot->xSleep(gRoot, microseconds);
}
int vCurrentTime(sqlite3_vfs*, double* out) {
  return gRoot->xCurrentTime(gRoot, out);
}
int vGetLastError(sqlite3_vfs*, int n, char* out) {
  return gRoot->xGetLastError ? gRoot->xGetLastError(gRoot, n, out) : 0;
}
int vCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return gRoot->xCurrentTimeInt64(gRoot, out);
}
int vSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
  return gRoot->xSetSystemCall(gRoot, name, call);
}
sqlite3_syscall_ptr vGetSystemCall(sqlite3_vfs*, const char* name) {
  return gRoot->xGetSystemCall(gRoot, name);
}
const char* vNextSystemCall(sqlite3_vfs*, const char* name) {
  return gRoot->xNextSystemCall(gRoot, name);
}

// Registers the layer once (not as the default) and makes it the connections' from now on.
// False when the engine has no file layer to wrap.
bool install() {
  std::call_once(gRegisterOnce, [] {
    sqlite3_vfs* root = sqlite3_vfs_find("unix");
    if (!root) root = sqlite3_vfs_find(nullptr);
    // The wrapper forwards the calls of a version 3 layer; an older one is not wrapped.
    if (!root || root->iVersion < 3) return;
    gRoot = root;
    gVfs = sqlite3_vfs{};
    gVfs.iVersion = 3;
    gVfs.szOsFile = int(sizeof(FaultFile)) + root->szOsFile;
    gVfs.mxPathname = root->mxPathname;
    gVfs.zName = kVfsName;
    gVfs.xOpen = vOpen;
    gVfs.xDelete = vDelete;
    gVfs.xAccess = vAccess;
    gVfs.xFullPathname = vFullPathname;
    gVfs.xDlOpen = vDlOpen;
    gVfs.xDlError = vDlError;
    gVfs.xDlSym = vDlSym;
    gVfs.xDlClose = vDlClose;
    gVfs.xRandomness = vRandomness;
    gVfs.xSleep = vSleep;
    gVfs.xCurrentTime = vCurrentTime;
    gVfs.xGetLastError = vGetLastError;
    gVfs.xCurrentTimeInt64 = vCurrentTimeInt64;
    gVfs.xSetSystemCall = vSetSystemCall;
    gVfs.xGetSystemCall = vGetSystemCall;
    gVfs.xNextSystemCall = vNextSystemCall;
    if (sqlite3_vfs_register(&gVfs, 0) == SQLITE_OK) gInstalled.store(true);
  });
  return gInstalled.load();
}

void armSpec(const FaultInjection::Spec& s) {
  std::lock_guard<std::mutex> lock(gArmMutex);
  gKind.store(kNone, std::memory_order_release);
  gWrites.store(0);
  gSyncs.store(0);
  gReads.store(0);
  gFaults.store(0);
  gTarget.store(s.n);
  gPersistent.store(s.persistent);
  gKind.store(int(s.kind), std::memory_order_release);
}

// ORMILE_FAULT and ORMILE_FAULT_LOG, once per process.
void readEnvironment() {
  std::call_once(gEnvOnce, [] {
    const char* spec = std::getenv("ORMILE_FAULT");
    if (!spec || !*spec) return;
    auto parsed = FaultInjection::parse(spec);
    if (!parsed) {
      std::fprintf(stderr, "ORMILE_FAULT=%s is not KIND:N[+] (write, full, sync, read); ignored\n",
                   spec);
      return;
    }
    if (const char* log = std::getenv("ORMILE_FAULT_LOG")) gLogPath = log;
    gLogFaults = true;
    if (install()) armSpec(*parsed);
  });
}

}  // namespace

void FaultInjection::arm(Kind kind, int64_t n, bool persistent) {
  readEnvironment();
  if (!install()) return;
  armSpec({kind, n, persistent});
}

void FaultInjection::disarm() {
  std::lock_guard<std::mutex> lock(gArmMutex);
  gKind.store(kNone, std::memory_order_release);
}

int64_t FaultInjection::faultsSeen() {
  return gFaults.load();
}

int64_t FaultInjection::operations(Kind kind) {
  switch (kind) {
    case Kind::Write:
    case Kind::Full:
      return gWrites.load();
    case Kind::Sync:
      return gSyncs.load();
    case Kind::Read:
      return gReads.load();
  }
  return 0;
}

const char* FaultInjection::vfsName() {
  readEnvironment();
  return gInstalled.load() ? kVfsName : nullptr;
}

const char* FaultInjection::kindName(Kind kind) {
  switch (kind) {
    case Kind::Write:
      return "write";
    case Kind::Full:
      return "full";
    case Kind::Sync:
      return "sync";
    case Kind::Read:
      return "read";
  }
  return "?";
}

std::optional<FaultInjection::Spec> FaultInjection::parse(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  Spec s;
  std::string_view kind = text.substr(0, colon), count = text.substr(colon + 1);
  bool known = false;
  for (Kind k : {Kind::Write, Kind::Full, Kind::Sync, Kind::Read}) {
    if (kind == kindName(k)) {
      s.kind = k;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  if (!count.empty() && count.back() == '+') {
    s.persistent = true;
    count.remove_suffix(1);
  }
  if (count.empty() || count.size() > 18) return std::nullopt;
  for (char c : count) {
    if (c < '0' || c > '9') return std::nullopt;
    s.n = s.n * 10 + (c - '0');
  }
  if (s.n <= 0) return std::nullopt;
  return s;
}

}  // namespace ormile::store
