/*
 * Keeps one process-wide map from file identity to a use count, the descriptors waiting to close
 * and a pages-checked flag, all under one mutex. Each FileUse with a valid identity adds one use
 * when built and removes it on release. The release that brings the count to zero erases the entry
 * and closes its deferred descriptors.
 */
#include "data/store/process_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

namespace ormile::store {
namespace {

struct Entry {
  int uses = 0;
  std::vector<int> deferred;  // descriptors to close when `uses` drops to 0
  bool pagesChecked = false;
};

struct Registry {
  std::mutex mutex;
  std::map<FileIdentity, Entry> entries;  // guarded by mutex
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: uses may end during exit
  return *r;
}

}  // namespace

FileIdentity identityOf(const std::string& path) {
  struct stat st {};
  // A failed stat gives the default identity, whose inode 0 makes valid() false, so a FileUse
  // built from it never touches the registry.
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

FileIdentity identityOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

FileUse::FileUse(FileIdentity id) : id_(id) {
  if (!id_.valid()) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  ++r.entries[id_].uses;
}

FileUse::~FileUse() {
  release();
}

FileUse& FileUse::operator=(FileUse&& o) noexcept {
  if (this != &o) {
    // The old use ends before this one takes over. Clearing `o` keeps its destructor from
    // releasing the same use a second time.
    release();
    id_ = o.id_;
    o.id_ = {};
  }
  return *this;
}

void FileUse::release() {
  if (!id_.valid()) return;
  std::vector<int> toClose;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(id_);
    if (it != r.entries.end() && --it->second.uses <= 0) {
      toClose = std::move(it->second.deferred);
      // Erasing the entry also drops pagesChecked, so the next use of the file starts unchecked.
      r.entries.erase(it);
    }
  }
  // The descriptors are closed after the lock is dropped, so the mutex is not held across the
  // close calls.
  for (int fd : toClose) ::close(fd);
  id_ = {};
}

void FileUse::closeWhenUnused(int fd) {
  if (fd < 0) return;
  if (!id_.valid()) {
    ::close(fd);
    return;
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries[id_].deferred.push_back(fd);
}

bool FileUse::pagesChecked() const {
  if (!id_.valid()) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id_);
  return it != r.entries.end() && it->second.pagesChecked;
}

void FileUse::setPagesChecked(bool checked) {
  if (!id_.valid()) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(id_);
  if (it != r.entries.end()) it->second.pagesChecked = checked;
}

int deferredDescriptorsForTesting() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  int n = 0;
  for (const auto& [id, e] : r.entries) n += int(e.deferred.size());
  return n;
}

}  // namespace ormile::store
