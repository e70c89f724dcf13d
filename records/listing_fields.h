// The fixed positions of the listings' fields: the column listing's (columns.dat) and the
// selection listings' (forms.sel, reports.sel). Every position of the listings is stated here
// and nowhere else: the lines are read at these positions by column_line.h and
// selection_line.h beside it, and the load records take their fields' widths from here
// (load_record.h).
#pragma once

#include <cstddef>
#include <string_view>

// A field: where it starts in a line, counted from 0, and how many characters it holds.
struct Field {
  std::size_t at;
  std::size_t width;
  constexpr std::size_t end() const { return at + width; }
};

// A name field that names nothing: a line that starts no column, or names no table.
inline constexpr std::string_view blank_name = "        ";

// A line of the column listing.
inline constexpr Field name_field{5, 8}, type_field{14, 8}, length_field{23, 3}, table_field{38, 8},
    key_field{48, 1};
// A first line's expression text, and a continuation line's text, run from here to the end of
// the line.
inline constexpr std::size_t expression_at = 55, continuation_at = 53;

static_assert(name_field.end() <= type_field.at && type_field.end() <= length_field.at &&
                  length_field.end() <= table_field.at && table_field.end() <= key_field.at,
              "the fields stand one after another without overlapping");

// A line of a selection listing: the form or report, then the column it uses.
inline constexpr std::size_t owner_at = 1, owner_width = 8;
inline constexpr std::size_t column_at = 10, column_width = 8;
static_assert(owner_at + owner_width <= column_at);
