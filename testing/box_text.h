// Screen text for tests, written with box-drawing characters and turned into the code page
// 437 bytes the console holds; and the closing screen, pictured once for the console's tests
// and the terminal's.
#pragma once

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

inline std::string cp437(std::string_view text) {
  struct Glyph {
    std::string_view utf8;
    char code;
  };
  static const Glyph glyphs[] = {
      {"│", '\xB3'}, {"─", '\xC4'}, {"┌", '\xDA'}, {"┐", '\xBF'}, {"└", '\xC0'}, {"┘", '\xD9'},
      {"═", '\xCD'}, {"║", '\xBA'}, {"╔", '\xC9'}, {"╗", '\xBB'}, {"╚", '\xC8'}, {"╝", '\xBC'},
  };
  std::string out;
  while (!text.empty()) {
    bool matched = false;
    for (const Glyph& glyph : glyphs) {
      if (text.substr(0, glyph.utf8.size()) == glyph.utf8) {
        out += glyph.code;
        text.remove_prefix(glyph.utf8.size());
        matched = true;
        break;
      }
    }
    if (!matched) {
      out += text.front();
      text.remove_prefix(1);
    }
  }
  return out;
}
