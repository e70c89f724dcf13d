// The system calls that the program's files go through, behind a seam so that a test can
// make a read, a write or a close fail; and the one loop that writes through them.
#pragma once

#include <cstddef>

#include <sys/types.h>

using WriteCall = ssize_t (*)(int fd, const void* buffer, size_t size);

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  WriteCall write;
  int (*close)(int fd);
};

// The real calls, unless a test has put others in their place.
extern SystemCalls system_calls;

// Writes the bytes with `write` until all have gone, retrying a write that a signal
// interrupted. Stops at a failure, EAGAIN from a descriptor that does not block included, and
// sets `error` to its errno (EIO for a write that took nothing); leaves `error` as it was when
// all went. Returns how many bytes went. Safe in a signal handler.
std::size_t write_retrying(WriteCall write, int fd, const char* bytes, std::size_t size,
                           int& error);
