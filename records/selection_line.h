// A line of a selection listing (forms.sel, reports.sel) read at its fixed positions
// (records/listing_fields.h): a form or report name and a column name.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "records/listing_fields.h"

// A line is used when it reaches the column name.
inline constexpr std::size_t shortest_used_line = column_at + 1;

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
