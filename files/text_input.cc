#include "files/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "files/system_calls.h"

namespace {

constexpr std::size_t buffer_size = 256 * 1024;
constexpr std::size_t bitmap_words = buffer_size / 64 + 1;
constexpr char ctrl_z = 26;

// The bits of the 64 bytes that are line feeds or carriage returns, bit i for byte i.
std::uint64_t breaks_of(const char* bytes) {
  std::uint64_t bits = 0;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (int block = 0; block < 4; ++block) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * block));
    __m128i found = _mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr));
    bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(found)))
            << (16 * block);
  }
#else
  for (int i = 0; i < 64; ++i) {
    bits |= static_cast<std::uint64_t>(bytes[i] == '\n' || bytes[i] == '\r') << i;
  }
#endif
  return bits;
}

// Sets the bits of the bytes from `from` to `to` anew.
void mark(TextInput& input, std::size_t from, std::size_t to) {
  for (std::size_t word = from / 64; word * 64 < to; ++word) {
    std::uint64_t keep = 0;
    if (word == from / 64 && from % 64 != 0) {
      keep |= ~(~0ULL << (from % 64));
    }
    if ((word + 1) * 64 > to) {
      keep |= ~0ULL << (to % 64);
    }
    std::uint64_t bits = breaks_of(input.buffer.get() + word * 64);
    input.breaks[word] = (input.breaks[word] & keep) | (bits & ~keep);
  }
}

// The first byte from `from` to `to` whose bit is set, or `to`.
std::size_t first_break(const TextInput& input, std::size_t from, std::size_t to) {
  std::size_t word = from / 64;
  std::uint64_t set = input.breaks[word] & (~0ULL << (from % 64));
  while (set == 0) {
    if (++word * 64 >= to) {
      return to;
    }
    set = input.breaks[word];
  }
  return std::min(to, word * 64 + static_cast<std::size_t>(__builtin_ctzll(set)));
}

// Drops the carriage returns of the bytes held, the rare case of one that does not end a
// line.
void drop_returns(TextInput& input) {
  char* bytes = input.buffer.get() + input.begin;
  std::size_t left = drop_carriage_returns(bytes, input.end - input.begin);
  if (left != input.end - input.begin) {
    input.end = input.begin + left;
    mark(input, input.begin, input.end);
  }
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
      break;
    }
    std::size_t size = static_cast<std::size_t>(got);
    if (void* stop = std::memchr(input.buffer.get() + held, ctrl_z, size)) {
      size = static_cast<std::size_t>(static_cast<char*>(stop) - (input.buffer.get() + held));
      input.at_end = true;
    }
    input.end += size;
    break;
  }
  mark(input, 0, input.end);
  input.plain = std::memchr(input.buffer.get(), '\a', input.end) == nullptr &&
                std::memchr(input.buffer.get(), '\b', input.end) == nullptr;
}

// The next piece of the bytes held; false when more must be read first, or at the end. A
// carriage return just before a line feed is dropped where it stands, by making it the
// line's end: lines of DOS text cost no copying.
bool take_piece(TextInput& input, std::string_view& piece) {
  while (true) {
    std::size_t begin = input.begin;
    std::size_t window = std::min(input.end, begin + piece_size + 1);
    std::size_t at = first_break(input, begin, window);
    std::size_t size = at - begin;
    char* bytes = input.buffer.get();
    if (size >= piece_size) {
      size = piece_size;
    } else if (at == window) {
      if (!input.at_end || size == 0) {
        return false;
      }
    } else if (bytes[at] == '\n') {
      ++size;
    } else if (at + 1 < input.end && bytes[at + 1] == '\n') {
      bytes[at] = '\n';
      piece = {bytes + begin, size + 1};
      input.begin = at + 2;
      return true;
    } else if (at + 1 == input.end && !input.at_end) {
      return false;  // the line feed after this carriage return is still to be read
    } else {
      drop_returns(input);
      continue;
    }
    piece = {bytes + begin, size};
    input.begin = begin + size;
    return true;
  }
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
  // Room behind the buffer for the last block of a bitmap's scan.
  input.buffer = std::make_unique_for_overwrite<char[]>(buffer_size + 64);
  input.breaks = std::make_unique<std::uint64_t[]>(bitmap_words);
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
  input.breaks.reset();
}

std::size_t drop_carriage_returns(char* bytes, std::size_t size) {
  char* end = bytes + size;
  char* out = static_cast<char*>(std::memchr(bytes, '\r', size));
  if (out == nullptr) {
    return size;
  }
  for (char* from = out + 1; from < end;) {
    char* cr = static_cast<char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
    char* stop = cr != nullptr ? cr : end;
    std::memmove(out, from, static_cast<std::size_t>(stop - from));
    out += stop - from;
    from = stop + 1;
  }
  return static_cast<std::size_t>(out - bytes);
}
