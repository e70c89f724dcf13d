#include "files/load_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/system_calls.h"

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

void flush(LoadFile& file) {
  std::size_t done = 0;
  while (done < file.used && file.error == 0) {
    ssize_t written = system_calls.write(file.fd, file.buffer.get() + done, file.used - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      file.error = written < 0 ? errno : EIO;
    }
  }
  file.used = 0;
}

void append(LoadFile& file, const char* bytes, std::size_t size) {
  while (size > 0) {
    if (file.used == buffer_size) {
      flush(file);
    }
    std::size_t count = std::min(size, buffer_size - file.used);
    std::memcpy(file.buffer.get() + file.used, bytes, count);
    file.used += count;
    bytes += count;
    size -= count;
  }
}

}  // namespace

bool load_file_open(LoadFile& file, std::string_view name) {
  file.name = std::string(name);
  file.fd = system_calls.open(file.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    return false;
  }
  file.buffer = std::make_unique<char[]>(buffer_size);
  file.used = 0;
  file.error = 0;
  return true;
}

void load_file_write(LoadFile& file, std::string_view text) {
  if (file.fd < 0 || file.error != 0) {
    return;
  }
  while (!text.empty()) {
    std::size_t line_feed = text.find('\n');
    if (line_feed == std::string_view::npos) {
      append(file, text.data(), text.size());
      return;
    }
    append(file, text.data(), line_feed);
    append(file, "\r\n", 2);
    text.remove_prefix(line_feed + 1);
  }
}

void load_file_close(LoadFile& file) {
  if (file.fd < 0) {
    return;
  }
  if (file.error == 0) {
    flush(file);
  }
  if (system_calls.close(file.fd) != 0 && file.error == 0 && errno != EINTR) {
    file.error = errno;
  }
  file.fd = -1;
  file.buffer.reset();
}
