// What a usage pass puts on the screen.
#include "usage/usage_screen.h"

#include <string>

#include "console/console.h"
#include "console/screen_plan.h"
#include "records/selection_line.h"

namespace {

// The usage box's one row between its borders, blank but for its sides.
constexpr std::string_view usage_box_row = "\xB3              \xB3";
static_assert(usage_box_row.size() == static_cast<std::size_t>(usage_box.width()));

// The column of the last record, as wide as a selection line's column field; blanks before it
// when it is shorter, for it ended with its line.
static_assert(usage_column.width == column_width);
// The padding is the tail of the eight blanks: a column of 7 characters gets substr(7), one blank,
// and a full one gets none. All eight cells are thus overwritten, and nothing of a longer name
// shown before remains.
void show_usage_column(Console& console, std::string_view column) {
  constexpr std::string_view blanks = "        ";
  static_assert(blanks.size() == column_width);
  if (column.size() < blanks.size()) {
    console_write(console, blanks.substr(column.size()));
  }
  console_write(console, column);
}

// A text that already views its kept copy has not changed since the last call and is skipped.
// Otherwise the view is repointed after the assignment, which may move the string's buffer.
void keep(std::string_view& text, std::string& kept) {
  if (text.data() != kept.data()) {
    kept.assign(text);
    text = kept;
  }
}

}  // namespace

void start_usage_screen(Console& console, UsageScreen& screen, bool first_pass,
                        std::string_view load_file_name) {
  screen.count_row = first_pass ? form_row : report_row;
  console_goto(console, 1, usage_cleared_row);
  console_clear_eol(console);
  console_goto(console, 1, usage_blanked_row);
  // Blanks stop at usage_blanked_to, so whatever stands further right on this row stays.
  console_write(console, std::string(static_cast<std::size_t>(usage_blanked_to), ' '));
  if (first_pass) {
    // The window is narrowed so that the clear reaches the table box alone, then set back to the
    // full screen before drawing goes on.
    console_window(console, table_box_window.left, table_box_window.top, table_box_window.right,
                   table_box_window.bottom);
    console_clear(console);
    console_window(console, 1, 1, screen_width, screen_height);
    draw_table_box_top(console);
    console_goto(console, usage_box.left, usage_box.top + 1);
    console_write(console, usage_box_row);
    console_goto(console, usage_box.left, usage_box.bottom);
    console_write(console, box_bottom_border);
  }
  console_goto(console, file_name_column, screen.count_row);
  console_print(console, "%s", load_file_name);
}

void show_usage_screen(Console& console, UsageScreen& screen) {
  if (screen.piece_to_show) {
    console_goto(console, usage_echo_column, usage_echo_row);
    console_clear_eol(console);
    console_print(console, "%s", screen.last_piece);
    screen.piece_to_show = false;
  }
  // Comparing counts, not names, also catches a repeated column. With 5 matches and 2 shown, one
  // draw puts up the fifth column and the count 5.
  if (screen.matches != screen.matches_shown) {
    console_goto(console, usage_column.column, usage_box.top + 1);
    show_usage_column(console, screen.last_column);
    draw_count(console, screen.count_row, screen.matches);
    screen.matches_shown = screen.matches;
  }
}

// Afterwards both views point into this screen's own strings, so a copy of the struct would still
// view the original's.
void keep_usage_texts(UsageScreen& screen) {
  keep(screen.last_piece, screen.kept_piece);
  keep(screen.last_column, screen.kept_column);
}
