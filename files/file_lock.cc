// The locks that keep a second run off the load files of a running one.
#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// A lock belongs to the open file, which lives as long as one of its descriptors does: a
// duplicate of each locked descriptor is kept here, so closing the load file (and seeing the
// errors of its close) leaves the lock in place.
struct HeldLock {
  int fd;
  dev_t device;
  ino_t inode;
};

std::vector<HeldLock> held;

bool held_already(const struct stat& status) {
  return std::any_of(held.begin(), held.end(), [&](const HeldLock& lock) {
    return lock.device == status.st_dev && lock.inode == status.st_ino;
  });
}

}  // namespace

bool lock_file_for_the_run(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return true;
  }
  // A lock conflicts with any other open of the file, this process's own included: a file
  // this run has locked before is its own.
  if (held_already(status)) {
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno != EWOULDBLOCK;
  }
  int kept = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (kept >= 0) {
    held.push_back({kept, status.st_dev, status.st_ino});
  }
  return true;
}

void release_file_locks() {
  for (const HeldLock& lock : held) {
    close(lock.fd);
  }
  held.clear();
}
