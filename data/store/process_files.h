// The table files this process uses, by identity (device and inode), across all its sessions.
//
// The engine's locks are POSIX record locks, which belong to the process and are all released
// when the process closes any descriptor of the file. A descriptor of a table file opened
// beside the engine's own (the share-mode locks') is therefore never closed while a connection
// of this process has the file: it is handed here and closed once the last use of the file in
// the process has ended. The same bookkeeping remembers that a file's pages were checked, so
// that the check runs once while the process uses the file, not once per window.
// Thread-safe.
#pragma once

#include <sys/types.h>

#include <string>

namespace ormile::store {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool valid() const { return inode != 0; }
  bool operator<(const FileIdentity& o) const {
    return device != o.device ? device < o.device : inode < o.inode;
  }
};

// The identity of the file at `path`, or an invalid one when there is none.
FileIdentity identityOf(const std::string& path);
// The identity of the file open on `fd`.
FileIdentity identityOfDescriptor(int fd);

// One use of a file by this process (an attached file, a share lock's descriptor): while any
// use lasts, the descriptors handed to closeWhenUnused() stay open. Movable, not copyable.
class FileUse {
 public:
  FileUse() = default;
  explicit FileUse(FileIdentity id);
  ~FileUse();
  FileUse(FileUse&& o) noexcept : id_(o.id_) { o.id_ = {}; }
  FileUse& operator=(FileUse&& o) noexcept;
  FileUse(const FileUse&) = delete;
  FileUse& operator=(const FileUse&) = delete;

  const FileIdentity& identity() const { return id_; }
  // Closes `fd` (a descriptor of this file) as soon as no use of the file is left in the
  // process: at once when this is the only one, else when the last ends. The use stays.
  void closeWhenUnused(int fd);
  // Whether the file's pages were found sound while it has been in use in this process.
  bool pagesChecked() const;
  void setPagesChecked(bool checked);

 private:
  void release();
  FileIdentity id_;
};

// Test hook: the number of descriptors waiting for their file's last use to end.
int deferredDescriptorsForTesting();

}  // namespace ormile::store
