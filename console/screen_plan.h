// The plan of the 80 by 25 screen: where the frame, the FILES box, the table box, the usage box,
// the counters, row 4's fields, the echo and the closing screen stand. Every position the program
// draws at is stated here and nowhere else, and the static_asserts below stop an edit that would
// push a box off the screen or into another.
#pragma once

#include <string_view>

#include "console/console.h"

// A box on the screen, its border included, in 1-based screen coordinates.
struct ScreenBox {
  int left, top, right, bottom;

  constexpr int width() const { return right - left + 1; }
  constexpr bool fits_screen() const {
    return 1 <= left && left <= right && right <= screen_width && 1 <= top && top <= bottom &&
           bottom <= screen_height;
  }
  constexpr bool holds(int column, int row) const {
    return left <= column && column <= right && top <= row && row <= bottom;
  }
  constexpr bool holds(const ScreenBox& box) const {
    return holds(box.left, box.top) && holds(box.right, box.bottom);
  }
  constexpr bool meets(const ScreenBox& box) const {
    return left <= box.right && box.left <= right && top <= box.bottom && box.top <= bottom;
  }
};

// A field of one row: its first column and how many columns it takes.
struct ScreenField {
  int column, width;

  constexpr int end() const { return column + width - 1; }
};

// --- the frame ---------------------------------------------------------------------------------

// A double rule under the top row and a single one above the signature, both from the first
// column to the last but one.
inline constexpr int top_rule_row = 2, bottom_rule_row = 24;
inline constexpr int rule_first_column = 2, rule_last_column = screen_width - 1;
// The heading over the current column's fields, and the signature on the last row.
inline constexpr int heading_column = 2, heading_row = 3;
inline constexpr int signature_column = 31, signature_row = screen_height;

// The FILES box: its title above it, one row per file with the file's name and its counter.
inline constexpr ScreenBox files_box{52, 10, 78, 16};
inline constexpr int files_title_column = 62, files_title_row = files_box.top - 1;
inline constexpr int input_row = 11, column_file_row = 12, table_file_row = 13, form_row = 14,
                     report_row = 15;
// The name of a usage pass's load file, and every counter, stand at these columns of its row;
// a counter is never wider than the row's end leaves room for.
inline constexpr int file_name_column = 61;
inline constexpr int count_column = 74;
inline constexpr int count_width = screen_width - count_column + 1;

// Where a counter of `digits` digits starts: at count_column while it fits before the row's
// end, as every count below 10,000,000 does; a longer one starts as far to the left as its
// digits need, so that it ends at the row's end and never runs on into the next row.
constexpr int count_start(int digits) {
  return digits <= count_width ? count_column : screen_width + 1 - digits;
}

// Draws a count on its row of the FILES box. A larger count covers the smaller one: counts
// only grow, and a longer one starts further left.
inline void draw_count(Console& console, int row, long long count) {
  int digits = 1;
  for (long long rest = count; rest >= 10; rest /= 10) {
    ++digits;
  }
  console_goto(console, count_start(digits), row);
  console_print(console, "%d", count);
}

// --- the column pass ---------------------------------------------------------------------------

// Each accepted line is echoed on row 1 from column 5; its end clears the row from column 4.
inline constexpr int echo_row = 1, echo_column = 5, echo_cleared_from = 4;

// The fields of the current column on row 4, under the heading's words. The table box's top
// border stands on the same row, between them.
inline constexpr int current_column_row = 4;
inline constexpr ScreenField current_name{2, 8}, current_type{13, 8}, current_length{24, 3},
    current_key{50, 1};

// The table box: its top border on row 4, drawn once by the frame; below it a window in which
// the tables are numbered rows closed by the bottom border, the box scrolling when they run
// past it.
inline constexpr ScreenBox table_box{32, current_column_row, 47, 20};
inline constexpr ScreenBox table_box_window{table_box.left, table_box.top + 1, table_box.right,
                                            table_box.bottom};
// The borders, as wide as the box.
inline constexpr std::string_view box_top_border =
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF";
inline constexpr std::string_view box_bottom_border =
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9";

// The table box's top border, which the frame draws and the usage box draws again in the
// attribute of its time. The window must be the whole screen.
inline void draw_table_box_top(Console& console) {
  console_goto(console, table_box.left, table_box.top);
  console_write(console, box_top_border);
}

// --- the usage passes --------------------------------------------------------------------------

// The line read is echoed on row 1 from its start. The first pass clears row 3 and the current
// column's fields on row 4, and puts the usage box where the table box stood: one row between
// the borders, holding the column of the last record written.
inline constexpr int usage_echo_row = 1, usage_echo_column = 1;
inline constexpr int usage_cleared_row = heading_row;
inline constexpr int usage_blanked_row = current_column_row,
                     usage_blanked_to = current_length.end();
inline constexpr ScreenBox usage_box{table_box.left, table_box.top, table_box.right,
                                     table_box.top + 2};
inline constexpr ScreenField usage_column{usage_box.left + 3, 8};

// --- the closing screen ------------------------------------------------------------------------

// Two boxes one under the other with a row between them, single lines above and double lines
// below, and their words at these places; the farewell in the lower box.
inline constexpr ScreenBox closing_upper_box{17, 3, 66, 11};
inline constexpr ScreenBox closing_lower_box{17, 13, 66, 21};
struct ScreenText {
  int column, row;
  std::string_view text;
};
inline constexpr ScreenText closing_texts[] = {{39, 5, "KELVOR"},
                                               {35, 6, "DATA DICTIONARY"},
                                               {33, 9, "ASCII Files Created"},
                                               {33, 16, "Returning to R:BASE"},
                                               {26, 19, "Run ornel2.cmd when you get back..."}};

// --- what the plan keeps ----------------------------------------------------------------------

static_assert(top_rule_row < heading_row && current_column_row < bottom_rule_row &&
                  bottom_rule_row < signature_row,
              "the rules frame the rows the passes write");
static_assert(files_box.fits_screen() && table_box.fits_screen() && usage_box.fits_screen() &&
              closing_upper_box.fits_screen() && closing_lower_box.fits_screen());
static_assert(files_box.top > top_rule_row && files_box.bottom < bottom_rule_row &&
              table_box.top > top_rule_row && table_box.bottom < bottom_rule_row);
static_assert(!table_box.meets(files_box), "the table box scrolls beside the FILES box");
static_assert(files_title_row > current_column_row && files_box.left < files_title_column &&
                  files_title_column < files_box.right,
              "the FILES title stands over its box, below row 4");
static_assert(files_box.top < input_row && report_row < files_box.bottom &&
                  input_row < column_file_row && column_file_row < table_file_row &&
                  table_file_row < form_row && form_row < report_row,
              "one row inside the FILES box for each file");
static_assert(files_box.left < file_name_column && file_name_column < count_column &&
                  count_column < files_box.right,
              "names and counters stand inside the FILES box");
static_assert(count_start(19) > files_box.left,
              "the longest count (of a long long) stays inside the FILES box");
static_assert(box_top_border.size() == static_cast<std::size_t>(table_box.width()) &&
              box_bottom_border.size() == static_cast<std::size_t>(table_box.width()));
static_assert(current_name.end() < current_type.column &&
                  current_type.end() < current_length.column &&
                  current_length.end() < table_box.left && table_box.right < current_key.column &&
                  current_key.end() <= screen_width,
              "row 4's fields stand apart, on either side of the table box's top border");
static_assert(table_box.holds(usage_box), "the usage box stands where the table box stood");
static_assert(usage_box.left < usage_column.column && usage_column.end() < usage_box.right,
              "the usage column stands between the usage box's sides");
static_assert(echo_cleared_from < echo_column && echo_row < top_rule_row &&
              usage_echo_row < top_rule_row);
static_assert(closing_upper_box.bottom < closing_lower_box.top &&
                  closing_upper_box.width() == closing_lower_box.width() &&
                  closing_upper_box.left == closing_lower_box.left,
              "the closing screen's boxes stand one under the other");

// Whether every text stands inside one of the boxes, between its sides.
constexpr bool closing_texts_inside() {
  for (const ScreenText& text : closing_texts) {
    int end = text.column + static_cast<int>(text.text.size()) - 1;
    bool inside = false;
    for (const ScreenBox& box : {closing_upper_box, closing_lower_box}) {
      inside = inside || (box.left < text.column && end < box.right && box.top < text.row &&
                          text.row < box.bottom);
    }
    if (!inside) {
      return false;
    }
  }
  return true;
}
static_assert(closing_texts_inside());
