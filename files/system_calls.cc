#include "files/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

int open_file(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

}  // namespace

SystemCalls system_calls = {open_file, ::read, ::write, ::close};
