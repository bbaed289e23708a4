/*
 * Implements the share modes as one-byte open-file-description locks at fixed offsets past 1 TiB.
 * acquire opens the descriptor once, read-write if it can and read-only otherwise. It holds the
 * guard byte exclusively while it probes which mode bytes other sessions hold and sets its own, so
 * that probe and set are one step for other sessions. Per-mode counters let all opens of a session
 * share one lock per byte. release drops each byte only when its count falls back to zero.
 */
#include "data/store/share_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace ormile::store {
namespace {

// Lock bytes, 1 TiB into the file: far from data and from the engine's lock page.
constexpr long long kBase = 1LL << 40;
constexpr long long kWriteAccess = kBase + 0;
constexpr long long kAnyAccess = kBase + 1;
constexpr long long kDenyWrite = kBase + 2;
constexpr long long kDenyAll = kBase + 3;
constexpr long long kGuard = kBase + 4;

// A one-byte region at an absolute offset; type is F_RDLCK, F_WRLCK or F_UNLCK.
struct flock byteLock(short type, long long byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

}  // namespace

ShareLock::~ShareLock() {
  if (fd_ < 0) return;
  // The byte locks go with the open file description; other sessions' locks stay.
  for (long long byte : {kWriteAccess, kAnyAccess, kDenyWrite, kDenyAll, kGuard}) {
    struct flock fl = byteLock(F_UNLCK, byte);
    ::fcntl(fd_, F_OFD_SETLK, &fl);
  }
  // The descriptor is handed to FileUse rather than closed here.
  use_.closeWhenUnused(fd_);
}

bool ShareLock::ensureFd() {
  if (fd_ >= 0) return true;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  // writable_ records whether the read-write open worked; a read-only descriptor cannot take the
  // guard's write lock.
  writable_ = fd_ >= 0;
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  use_ = FileUse(identityOfDescriptor(fd_));
  return true;
}

bool ShareLock::lockGuard() {
  // Without write access to the file nobody but a privileged user can open it for writing,
  // so the open protocol needs no mutual exclusion there.
  if (!writable_) return true;
  // Retries every millisecond for up to two seconds, then acquire reports AccessDenied.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    struct flock fl = byteLock(F_WRLCK, kGuard);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ShareLock::unlockGuard() {
  if (!writable_) return;
  struct flock fl = byteLock(F_UNLCK, kGuard);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

bool ShareLock::othersHold(long long byte) const {
  struct flock fl = byteLock(F_WRLCK, byte);
  // GETLK reports only locks of other open file descriptions, so this session's own bytes never
  // count as a conflict. A failed query counts as not held.
  if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

void ShareLock::setByte(long long byte, bool on) {
  // Shared read locks let several sessions hold the same mode at once; a GETLK probe with F_WRLCK
  // still sees them.
  struct flock fl = byteLock(on ? F_RDLCK : F_UNLCK, byte);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

ErrorCode ShareLock::acquire(bool write, Share share) {
  if (!ensureFd()) return ErrorCode::FileNotFound;
  if (!lockGuard()) return ErrorCode::AccessDenied;
  // Any open fails against another's deny-all. A write fails against another's deny-write, which
  // deny-all sets as well. A denying open fails against another's writer. A deny-all open fails
  // against any other open.
  bool conflict = othersHold(kDenyAll) || (write && othersHold(kDenyWrite)) ||
                  (share != Share::DenyNone && othersHold(kWriteAccess)) ||
                  (share == Share::DenyAll && othersHold(kAnyAccess));
  if (!conflict) {
    // Post-increment: a byte is locked only on its count's first holder, going from 0 to 1.
    if (opens_++ == 0) setByte(kAnyAccess, true);
    if (write && writers_++ == 0) setByte(kWriteAccess, true);
    if (share != Share::DenyNone && denyWrite_++ == 0) setByte(kDenyWrite, true);
    if (share == Share::DenyAll && denyAll_++ == 0) setByte(kDenyAll, true);
  }
  unlockGuard();
  return conflict ? ErrorCode::AccessDenied : ErrorCode::None;
}

void ShareLock::release(bool write, Share share) {
  // Does nothing before any acquire; otherwise the caller must pass the same arguments it acquired
  // with.
  if (fd_ < 0 || opens_ == 0) return;
  if (share == Share::DenyAll && --denyAll_ == 0) setByte(kDenyAll, false);
  if (share != Share::DenyNone && --denyWrite_ == 0) setByte(kDenyWrite, false);
  if (write && --writers_ == 0) setByte(kWriteAccess, false);
  if (--opens_ == 0) setByte(kAnyAccess, false);
}

}  // namespace ormile::store
