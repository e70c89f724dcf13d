#include "files/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/system_calls.h"

namespace {

constexpr std::size_t buffer_size = 256 * 1024;
constexpr char ctrl_z = 26;

// Drops the carriage returns of freshly read bytes and cuts them at a Ctrl-Z; returns how
// many bytes are left.
std::size_t clean(TextInput& input, char* bytes, std::size_t size) {
  if (void* stop = std::memchr(bytes, ctrl_z, size)) {
    size = static_cast<std::size_t>(static_cast<char*>(stop) - bytes);
    input.at_end = true;
  }
  char* end = bytes + size;
  char* out = static_cast<char*>(std::memchr(bytes, '\r', size));
  if (out == nullptr) {
    return size;
  }
  // Move the bytes between carriage returns down a block at a time.
  for (char* from = out + 1; from < end;) {
    char* cr = static_cast<char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
    char* stop = cr != nullptr ? cr : end;
    std::memmove(out, from, static_cast<std::size_t>(stop - from));
    out += stop - from;
    from = stop + 1;
  }
  return static_cast<std::size_t>(out - bytes);
}

// Reads more bytes behind those still held, or marks the end of the input.
void fill(TextInput& input) {
  std::size_t held = input.end - input.begin;
  std::memmove(input.buffer.get(), input.buffer.get() + input.begin, held);
  input.begin = 0;
  input.end = held;
  while (true) {
    ssize_t got = system_calls.read(input.fd, input.buffer.get() + held, buffer_size - held);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      input.error = errno;
      input.end = input.begin;  // the piece being read is lost
    }
    if (got <= 0) {
      input.at_end = true;
      return;
    }
    input.end += clean(input, input.buffer.get() + held, static_cast<std::size_t>(got));
    return;
  }
}

// The next piece of the bytes held; false when more must be read first, or at the end.
bool take_piece(TextInput& input, std::string_view& piece) {
  const char* start = input.buffer.get() + input.begin;
  std::size_t held = input.end - input.begin;
  std::size_t size = std::min(held, piece_size);
  if (const void* lf = std::memchr(start, '\n', size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
  } else if (held < piece_size && !(input.at_end && held > 0)) {
    return false;
  }
  piece = {start, size};
  input.begin += size;
  return true;
}

}  // namespace

bool text_input_open(TextInput& input, std::string_view name) {
  input.name = std::string(name);
  input.fd = system_calls.open(input.name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (input.fd < 0) {
    return false;
  }
  struct stat status;
  if (fstat(input.fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    system_calls.close(input.fd);
    input.fd = -1;
    errno = EISDIR;
    return false;
  }
  input.buffer = std::make_unique<char[]>(buffer_size);
  input.begin = input.end = 0;
  input.at_end = false;
  input.error = 0;
  return true;
}

bool read_piece(TextInput& input, std::string_view& piece) {
  if (input.fd < 0) {
    return false;
  }
  while (!take_piece(input, piece)) {
    if (input.at_end) {
      return false;
    }
    fill(input);
  }
  return true;
}

std::size_t read_pieces(TextInput& input, std::string_view* pieces, std::size_t count) {
  if (count == 0 || !read_piece(input, pieces[0])) {
    return 0;
  }
  std::size_t taken = 1;
  while (taken < count && take_piece(input, pieces[taken])) {
    ++taken;
  }
  return taken;
}

void text_input_close(TextInput& input) {
  if (input.fd >= 0) {
    system_calls.close(input.fd);
    input.fd = -1;
  }
  input.buffer.reset();
}
