// The locks a run holds on its load files, so that a second run on the same files refuses
// before it empties one of them while the first is still writing it.
#pragma once

#include <string>
#include <string_view>

// Takes an exclusive lock, without waiting, on the open file: a regular file only, for a
// device such as /dev/null is shared by every run without harm. The lock lasts until
// release_file_locks, whenever the descriptor itself is closed. Returns false, with errno
// EWOULDBLOCK, when another open of the file holds it; a file system without locks takes none
// and returns true.
bool lock_file_for_the_run(int fd);

// Gives up every lock taken since the last call.
void release_file_locks();

// Holds the locks taken while it lives: one for each run.
struct FileLocksOfTheRun {
  FileLocksOfTheRun() = default;
  FileLocksOfTheRun(const FileLocksOfTheRun&) = delete;
  ~FileLocksOfTheRun() { release_file_locks(); }
};

// What a run says of a file that another run holds: "NAME: locked by another run".
inline std::string locked_by_another_run(std::string_view name) {
  return std::string(name) + ": locked by another run";
}
