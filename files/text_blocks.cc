// Reading a listing in blocks of whole lines, and cutting blocks into pieces in place.
#include "files/text_blocks.h"

#include <poll.h>
#include <string.h>

#include <cerrno>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "files/huge_pages.h"
#include "files/system_calls.h"

namespace {

constexpr char ctrl_z = 26;

// The offset of the first line feed or carriage return of the bytes, or `size`.
std::size_t first_break(const char* bytes, std::size_t size) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  auto breaks_at = [&](std::size_t from) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr))));
  };
  for (; i + 16 <= size; i += 16) {
    if (unsigned found = breaks_at(i)) {
      return i + static_cast<std::size_t>(__builtin_ctz(found));
    }
  }
  if (i < size && size >= 16) {
    // The last bytes, in one load that ends where they end and overlaps bytes seen already.
    unsigned found = breaks_at(size - 16) >> (i - (size - 16));
    return found != 0 ? i + static_cast<std::size_t>(__builtin_ctz(found)) : size;
  }
#endif
  for (; i < size; ++i) {
    if (bytes[i] == '\n' || bytes[i] == '\r') {
      return i;
    }
  }
  return size;
}

// Waits for the input to have bytes: a while, quietly, and then, when nothing came, after
// `waiting` has been told, for as long as it takes. A signal that comes meanwhile (above all
// a stop and the continue after it, which leave the shell's text on the terminal) tells
// `waiting` again, so that the screen is drawn at once rather than when the next byte comes.
void wait_for_bytes(const TextInput& input, const Waiting& waiting) {
  pollfd ready{input.fd, POLLIN, 0};
  int timeout_ms = waiting.patience_ms;
  while (true) {
    int got = ::poll(&ready, 1, timeout_ms);
    if (got > 0 || (got < 0 && errno != EINTR)) {
      // Bytes, the writer's end, or an error, which the read then meets.
      return;
    }
    if (waiting.before) {
      waiting.before();
    }
    timeout_ms = -1;
  }
}

// Reads once behind the bytes held; false at the end of the input or at a read error.
bool read_more(TextInput& input, TextBlocks& blocks, char* bytes, const Waiting* waiting) {
  if (waiting != nullptr && input.may_wait) {
    wait_for_bytes(input, *waiting);
  }
  std::size_t want = blocks.capacity - blocks.size;
  std::size_t first = std::max<std::size_t>(blocks.sizes.first, 1);
  if (blocks.reads < 8 && first < (want >> (2 * blocks.reads))) {
    want = first << (2 * blocks.reads);
  }
  ++blocks.reads;
  while (true) {
    ssize_t got = system_calls.read(input.fd, bytes + blocks.size, want);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      input.error = errno;
    }
    if (got <= 0) {
      return false;
    }
    std::size_t size = static_cast<std::size_t>(got);
    char* start = bytes + blocks.size;
    if (void* stop = std::memchr(start, ctrl_z, size)) {
      blocks.size += static_cast<std::size_t>(static_cast<char*>(stop) - start);
      return false;
    }
    blocks.size += size;
    return true;
  }
}

// The length of the pieces of a line's start that are sure to be whole: a multiple of 76
// characters, its carriage returns dropped first.
std::size_t whole_pieces(char* line, std::size_t& size) {
  size = drop_carriage_returns(line, size);
  return size / piece_size * piece_size;
}

}  // namespace

void text_blocks_restart(TextBlocks& blocks) {
  blocks.current = 0;
  blocks.size = blocks.handed = blocks.reads = 0;
  blocks.at_end = false;
}

std::span<char> read_block(TextInput& input, TextBlocks& blocks, const Waiting* waiting) {
  if (blocks.buffers[0] == nullptr) {
    // A block holds at least a whole piece.
    blocks.capacity = std::max(blocks.sizes.block, piece_size + 1);
    blocks.buffers[0] = huge_pages_of<char>(blocks.capacity, false);
  } else {
    // The rest of the last line moves to the other buffer, where the next block is read.
    int next = 1 - blocks.current;
    if (blocks.buffers[next] == nullptr) {
      blocks.buffers[next] = huge_pages_of<char>(blocks.capacity, false);
    }
    std::memcpy(blocks.buffers[next].get(), blocks.buffers[blocks.current].get() + blocks.handed,
                blocks.size - blocks.handed);
    blocks.current = next;
  }
  char* bytes = blocks.buffers[blocks.current].get();
  blocks.size -= blocks.handed;
  blocks.handed = 0;
  if (blocks.at_end || input.fd < 0) {
    blocks.at_end = true;
    blocks.handed = blocks.size = 0;
    return {};
  }
  while (true) {
    if (!read_more(input, blocks, bytes, waiting)) {
      blocks.at_end = true;
      if (input.error != 0) {
        // The piece being read is lost: only the whole pieces of the last line stay.
        char* last_line = static_cast<char*>(memrchr(bytes, '\n', blocks.size));
        std::size_t line_start = last_line != nullptr ? last_line + 1 - bytes : 0;
        std::size_t tail = blocks.size - line_start;
        blocks.size = line_start + whole_pieces(bytes + line_start, tail);
      }
      blocks.handed = blocks.size;
      return {bytes, blocks.size};
    }
    if (char* last_line = static_cast<char*>(memrchr(bytes, '\n', blocks.size))) {
      blocks.handed = static_cast<std::size_t>(last_line + 1 - bytes);
      return {bytes, blocks.handed};
    }
    if (blocks.size == blocks.capacity) {
      // One line fills the block: its whole pieces go, the rest waits for more.
      std::size_t size = blocks.size;
      blocks.handed = whole_pieces(bytes, size);
      blocks.size = size;
      if (blocks.handed > 0) {
        return {bytes, blocks.handed};
      }
    }
  }
}

std::string_view take_piece(char* bytes, std::size_t& at, std::size_t& end) {
  while (true) {
    std::size_t window = std::min(end - at, piece_size + 1);
    std::size_t found = first_break(bytes + at, window);
    char* start = bytes + at;
    if (found == window || found >= piece_size) {
      std::size_t size = std::min(window, piece_size);
      at += size;
      return {start, size};
    }
    if (start[found] == '\n') {
      at += found + 1;
      return {start, found + 1};
    }
    if (at + found + 1 < end && start[found + 1] == '\n') {
      start[found] = '\n';
      at += found + 2;
      return {start, found + 1};
    }
    end = at + found + drop_carriage_returns(start + found, end - at - found);
    if (at == end) {
      return {};  // nothing but carriage returns was left
    }
  }
}

bool plain_text(std::string_view text) {
  return std::memchr(text.data(), '\a', text.size()) == nullptr &&
         std::memchr(text.data(), '\b', text.size()) == nullptr;
}
