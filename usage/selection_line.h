// A line of a selection listing (forms.sel, reports.sel) read at its fixed positions: a form or
// report name and a column name. Every position of these listings is stated here.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

inline constexpr std::size_t owner_at = 1, owner_width = 8;
inline constexpr std::size_t column_at = 10, column_width = 8;

// A line is used when it reaches the column name.
inline constexpr std::size_t shortest_used_line = column_at + 1;
static_assert(owner_at + owner_width <= column_at);

struct SelectionLine {
  std::string_view owner;   // the form or report
  std::string_view column;  // 8 characters, or to the piece's end, line feed included
};

// The names a piece names, when it is long enough to be used.
inline std::optional<SelectionLine> selection_line(std::string_view piece) {
  if (piece.size() < shortest_used_line) {
    return std::nullopt;
  }
  return SelectionLine{piece.substr(owner_at, owner_width), piece.substr(column_at, column_width)};
}
