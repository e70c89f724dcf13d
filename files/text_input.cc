// Opening and closing a listing, and dropping carriage returns.
#include "files/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/system_calls.h"

// Opens a listing for reading and notes whether its reads may wait, closes it at most once per
// open, and squeezes carriage returns out of a buffer in place.
bool text_input_open(TextInput& input, std::string_view name) {
  input.name = std::string(name);
  input.fd = system_calls.open(input.name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (input.fd < 0) {
    return false;
  }
  struct stat status;
  bool known = fstat(input.fd, &status) == 0;
  if (known && S_ISDIR(status.st_mode)) {
    system_calls.close(input.fd);
    input.fd = -1;
    // Set after the close, which may itself change errno.
    errno = EISDIR;
    return false;
  }
  input.may_wait = !known || !S_ISREG(status.st_mode);
  input.error = 0;
  return true;
}

void text_input_close(TextInput& input) {
  if (input.fd >= 0) {
    system_calls.close(input.fd);
    input.fd = -1;
  }
}

std::size_t drop_carriage_returns(char* bytes, std::size_t size) {
  char* end = bytes + size;
  char* out = static_cast<char*>(std::memchr(bytes, '\r', size));
  if (out == nullptr) {
    return size;
  }
  // Each turn moves the run before the next carriage return down to out, so "a\rb\r\rc" ends as
  // "abc" with 3 returned. The runs may overlap their new place, hence memmove.
  for (char* from = out + 1; from < end;) {
    char* cr = static_cast<char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
    char* stop = cr != nullptr ? cr : end;
    std::memmove(out, from, static_cast<std::size_t>(stop - from));
    out += stop - from;
    from = stop + 1;
  }
  return static_cast<std::size_t>(out - bytes);
}
