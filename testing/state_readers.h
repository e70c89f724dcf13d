// What tests read of the program's state: the cells of the console, and how many entries a
// name list holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "dictionary/name_list.h"

// The glyph and attribute of a screen cell, 1-based.
inline std::uint8_t console_glyph(const Console& console, int column, int row) {
  return console.glyphs[(row - 1) * screen_width + (column - 1)];
}
inline std::uint8_t console_cell_attribute(const Console& console, int column, int row) {
  return console.attributes[(row - 1) * screen_width + (column - 1)];
}

// The 80 glyph bytes of a screen row.
inline std::string_view console_row(const Console& console, int row) {
  return {reinterpret_cast<const char*>(console.glyphs.data()) + (row - 1) * screen_width,
          screen_width};
}

// The entries of the list, the head included.
inline std::size_t list_size(const NameList& list) {
  return 1 + list.rest.size();
}
