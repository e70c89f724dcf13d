// Screen text for tests, written with box-drawing characters and turned into the code page
// 437 bytes the console holds.
#pragma once

#include <string>
#include <string_view>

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
