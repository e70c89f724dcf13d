// The identities of open and named files.
#include "files/file_identity.h"

#include <sys/stat.h>

namespace {

std::optional<FileIdentity> identity_of(const struct stat& status) {
  // Device and inode are kept together, since an inode number is unique only within one device.
  if (!S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace

std::optional<FileIdentity> open_file_identity(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 ? identity_of(status) : std::nullopt;
}

std::optional<FileIdentity> named_file_identity(std::string_view name) {
  struct stat status;
  // stat follows links, and the copy gives the view the NUL it may lack.
  return stat(std::string(name).c_str(), &status) == 0 ? identity_of(status) : std::nullopt;
}
