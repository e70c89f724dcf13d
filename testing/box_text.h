// Screen text for tests, written with box-drawing characters and turned into the code page
// 437 bytes the console holds; and the closing screen, pictured once for the console's tests
// and the terminal's.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where the closing screen is pictured, from the repository's root: its 25 rows in UTF-8, one
// a line, trailing blanks cut.
inline constexpr std::string_view closing_screen_file = "tests/golden/closing_screen.txt";

// A text's lines, without their line ends: one row each.
inline std::vector<std::string> text_rows(std::string_view text) {
  std::vector<std::string> rows;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    rows.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return rows;
}

// A box-drawing character and the byte that stands for it.
struct GlyphSwap {
  std::string_view utf8;
  char byte;
};

// The text with each of the box-drawing characters swapped for its byte.
inline std::string swap_glyphs(std::string_view text, std::span<const GlyphSwap> swaps) {
  std::string out;
  while (!text.empty()) {
    auto found = std::find_if(swaps.begin(), swaps.end(),
                              [&](const GlyphSwap& swap) { return text.starts_with(swap.utf8); });
    if (found != swaps.end()) {
      out += found->byte;
      text.remove_prefix(found->utf8.size());
    } else {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}

inline std::string cp437(std::string_view text) {
  static const GlyphSwap code_page_437[] = {
      {"│", '\xB3'}, {"─", '\xC4'}, {"┌", '\xDA'}, {"┐", '\xBF'}, {"└", '\xC0'}, {"┘", '\xD9'},
      {"═", '\xCD'}, {"║", '\xBA'}, {"╔", '\xC9'}, {"╗", '\xBB'}, {"╚", '\xC8'}, {"╝", '\xBC'},
  };
  return swap_glyphs(text, code_page_437);
}
