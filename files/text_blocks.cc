#include "files/text_blocks.h"

#include <cerrno>
#include <cstring>

#include "files/system_calls.h"

namespace {

constexpr char ctrl_z = 26;

// Reads once behind the bytes held; false at the end of the input or at a read error.
bool read_more(TextInput& input, TextBlocks& blocks) {
  std::size_t want = blocks.capacity - blocks.size;
  if (blocks.reads++ == 0) {
    want = std::min(want, std::max<std::size_t>(blocks.sizes.first, 1));
  }
  while (true) {
    ssize_t got = system_calls.read(input.fd, blocks.buffer.get() + blocks.size, want);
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
    char* start = blocks.buffer.get() + blocks.size;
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

std::span<char> read_block(TextInput& input, TextBlocks& blocks) {
  if (blocks.buffer == nullptr) {
    // A block holds at least a whole piece.
    blocks.capacity = std::max(blocks.sizes.block, piece_size + 1);
    blocks.buffer = std::make_unique_for_overwrite<char[]>(blocks.capacity);
  }
  char* bytes = blocks.buffer.get();
  std::memmove(bytes, bytes + blocks.handed, blocks.size - blocks.handed);
  blocks.size -= blocks.handed;
  blocks.handed = 0;
  if (blocks.at_end || input.fd < 0) {
    blocks.at_end = true;
    blocks.handed = blocks.size = 0;
    return {};
  }
  while (true) {
    if (!read_more(input, blocks)) {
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

bool plain_text(std::string_view text) {
  return std::memchr(text.data(), '\a', text.size()) == nullptr &&
         std::memchr(text.data(), '\b', text.size()) == nullptr;
}
