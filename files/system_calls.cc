// The real system calls behind the seam, and the one write loop.
#include "files/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The table's open pointer takes three fixed arguments, so the variadic ::open goes in through a
// wrapper; the write loop uses the call it is passed, not the table.
int open_file(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

}  // namespace

SystemCalls system_calls = {open_file, ::read, ::write, ::close};

std::size_t write_retrying(WriteCall write, int fd, const char* bytes, std::size_t size,
                           int& error) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t written = write(fd, bytes + done, size - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // A write returning 0 sets no errno, and a stale one would mislead, so EIO explains the
      // short count.
      error = written < 0 ? errno : EIO;
      break;
    }
  }
  return done;
}
