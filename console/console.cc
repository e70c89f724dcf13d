// The console model: windows, the cursor, clearing and printing on the cells.
#include "console/console.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <charconv>
#include <cstring>
#include <string>

namespace {

std::size_t cell_index(int column, int row) {
  return static_cast<std::size_t>((row - 1) * screen_width + (column - 1));
}

void fill(Console& console, int row, int from_column, int to_column) {
  std::size_t at = cell_index(from_column, row);
  std::size_t count = static_cast<std::size_t>(to_column - from_column + 1);
  std::memset(console.glyphs.data() + at, ' ', count);
  std::memset(console.attributes.data() + at, console.attribute, count);
}

void scroll_window(Console& console) {
  std::size_t width = static_cast<std::size_t>(console.right - console.left + 1);
  for (int row = console.top; row < console.bottom; ++row) {
    std::size_t to = cell_index(console.left, row);
    std::size_t from = cell_index(console.left, row + 1);
    std::memcpy(console.glyphs.data() + to, console.glyphs.data() + from, width);
    std::memcpy(console.attributes.data() + to, console.attributes.data() + from, width);
  }
  fill(console, console.bottom, console.left, console.right);
}

void next_row(Console& console) {
  console.cursor_column = console.left;
  if (console.cursor_row < console.bottom) {
    ++console.cursor_row;
  } else {
    scroll_window(console);
  }
}

bool is_control(unsigned char c) {
  return c == '\n' || c == '\r' || c == '\a' || c == '\b';
}

// The length of the run of bytes before the first control code, sixteen bytes at a time:
// a block without a byte below 14 holds none of them.
std::size_t glyph_run(const unsigned char* bytes, std::size_t size) {
  std::size_t at = 0;
#ifdef __SSE2__
  const __m128i thirteen = _mm_set1_epi8(13);
  // The last block overlaps the one before it rather than leaving a tail to scan byte by
  // byte; its bytes already scanned hold no control code.
  while (size >= 16 && at < size) {
    std::size_t block_at = std::min(at, size - 16);
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + block_at));
    int low = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, thirteen), block));
    while (low != 0) {
      std::size_t found =
          block_at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(low)));
      if (is_control(bytes[found])) {
        return found;
      }
      low &= low - 1;
    }
    at = block_at + 16;
  }
#endif
  while (at < size && !is_control(bytes[at])) {
    ++at;
  }
  return at;
}

void control(Console& console, unsigned char c) {
  switch (c) {
    case '\n':
      next_row(console);
      break;
    case '\r':
      console.cursor_column = console.left;
      break;
    case '\a':
      ++console.bells;
      break;
    case '\b':
      if (console.cursor_column > console.left) {
        --console.cursor_column;
      }
      break;
  }
}

// Writes glyphs that hold no control code, as many as fit before the window's right edge;
// returns how many it wrote.
std::size_t put_glyphs(Console& console, const unsigned char* text, std::size_t size) {
  std::size_t room = static_cast<std::size_t>(console.right - console.cursor_column + 1);
  std::size_t count = std::min(room, size);
  std::size_t at = cell_index(console.cursor_column, console.cursor_row);
  std::memcpy(console.glyphs.data() + at, text, count);
  std::memset(console.attributes.data() + at, console.attribute, count);
  console.cursor_column += static_cast<int>(count);
  if (console.cursor_column > console.right) {
    next_row(console);
  }
  return count;
}

void write_text(Console& console, std::string_view text) {
  auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t run = at + glyph_run(bytes + at, text.size() - at);
    while (at < run) {
      at += put_glyphs(console, bytes + at, run - at);
    }
    if (at < text.size()) {
      control(console, bytes[at++]);
    }
  }
}

}  // namespace

Console::Console() {
  glyphs.fill(' ');
  attributes.fill(default_attribute);
}

void console_show(Console& console) {
  if (console.show) {
    console.show(console);
  }
}

void console_window(Console& console, int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > screen_width || bottom > screen_height || right < left ||
      bottom < top) {
    return;
  }
  console.left = left;
  console.top = top;
  console.right = right;
  console.bottom = bottom;
  console.cursor_column = left;
  console.cursor_row = top;
}

void console_goto(Console& console, int column, int row) {
  int screen_column = console.left + column - 1;
  int screen_row = console.top + row - 1;
  if (column < 1 || row < 1 || screen_column > console.right || screen_row > console.bottom) {
    return;
  }
  console.cursor_column = screen_column;
  console.cursor_row = screen_row;
}

void console_clear(Console& console) {
  for (int row = console.top; row <= console.bottom; ++row) {
    fill(console, row, console.left, console.right);
  }
  console.cursor_column = console.left;
  console.cursor_row = console.top;
  if (console.left == 1 && console.top == 1 && console.right == screen_width &&
      console.bottom == screen_height) {
    ++console.screen_clears;
  }
}

void console_clear_eol(Console& console) {
  fill(console, console.cursor_row, console.cursor_column, console.right);
}

void console_low_intensity(Console& console) {
  console.attribute &= ~0x08;
}

bool console_plain_text(std::string_view text) {
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  return glyph_run(reinterpret_cast<const unsigned char*>(text.data()), text.size()) == text.size();
}

void console_write(Console& console, std::string_view text) {
  write_text(console, text);
}

int console_print_args(Console& console, std::string_view format,
                       std::initializer_list<PrintArg> args) {
  // The usual prints go straight to the screen: printing is on the hot path.
  if (format == "%s" && args.size() == 1 && args.begin()->kind == PrintArg::Kind::text) {
    console_write(console, args.begin()->text);
    return static_cast<int>(args.begin()->text.size());
  }
  if (format == "%d" && args.size() == 1 && args.begin()->kind == PrintArg::Kind::integer) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, args.begin()->integer);
    std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
    console_write(console, text);
    return static_cast<int>(text.size());
  }
  // Other formats are rare: a text of their own each keeps a console free of state shared with
  // any other console, whatever thread draws on it.
  std::string text;
  format_text(text, format, args);
  console_write(console, text);
  return static_cast<int>(text.size());
}
