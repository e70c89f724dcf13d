// The identity of a file of the run, which no name can hide: a link, another spelling,
// /proc/self/fd/N, a bind mount, or letter case on a file system that folds it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

// What makes a regular file the one it is, whatever name it is reached by.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an open file, or of the file a name stands for now; none for anything but a
// regular file (a device, a FIFO), which is never the same file as another.
std::optional<FileIdentity> open_file_identity(int fd);
std::optional<FileIdentity> named_file_identity(std::string_view name);

// A file of the run: its name as given and, where it has been opened or found, its identity.
struct RunFile {
  std::string name;
  std::optional<FileIdentity> identity;
};
