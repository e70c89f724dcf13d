// The system calls that the program's files go through, behind a seam so that a test can
// make a read, a write or a close fail.
#pragma once

#include <sys/types.h>

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*close)(int fd);
};

// The real calls, unless a test has put others in their place.
extern SystemCalls system_calls;
