// What the column pass puts on the screen, and when.
#include "dictionary/column_screen.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/screen_plan.h"
#include "dictionary/tables.h"

namespace {

// The echo of a line's text from its name on, line feed included, stays on its row: the clear
// of row 1 removes all of it.
static_assert(echo_column + (piece_size - name_field.at) - 1 <= screen_width);
// Row 4 shows each field of the listing whole.
static_assert(current_name.width == name_field.width && current_type.width == type_field.width &&
              current_length.width == length_field.width && current_key.width == key_field.width);
// A part's screen marks and hands over the first row of cells, which holds the echoes.
static_assert(echo_row == 1);

void show_current_column(Console& console, std::string_view name, std::string_view type,
                         std::string_view length, std::string_view key) {
  console_goto(console, current_name.column, current_column_row);
  console_print(console, "%s", name);
  console_goto(console, current_type.column, current_column_row);
  console_print(console, "%s", type);
  console_goto(console, current_length.column, current_column_row);
  console_print(console, "%s", length);
  console_goto(console, current_key.column, current_column_row);
  console_print(console, "%s", key);
}

// A counter stays blank until it first advances; a larger count covers the smaller one.
void show_count(Console& console, int row, long long count) {
  if (count > 0) {
    draw_count(console, row, count);
  }
}

}  // namespace

void echo_line(Console& console, ColumnScreen& screen, std::string_view piece) {
  console_goto(console, echo_column, echo_row);
  console_print(console, "%s", piece.substr(name_field.at));
  screen.row_one_blank_in = -1;
}

// Clears row 1 from column 4. Again after nothing was echoed and in the same attribute, it
// would change nothing, and is left out.
void clear_row_one(Console& console, ColumnScreen& screen) {
  if (screen.row_one_blank_in != console.attribute) {
    console_goto(console, echo_cleared_from, echo_row);
    console_clear_eol(console);
    screen.row_one_blank_in = console.attribute;
  }
}

void screen_first_line(ColumnScreen& screen, const ColumnLine& line) {
  std::memcpy(screen.shown_line.data(), line.fields, fields_end);
  screen.line_to_show = true;
  screen.tables_hold_controls = false;  // the new column's tables are still to come
}

// The table box is drawn in a window of its own, so drawing it ahead of fields left for later
// changes nothing but the order.
void screen_table_box(Console& console, ColumnScreen& screen, NameList& tables,
                      LineShowing showing) {
  if (!screen.box_drawn || showing.now || showing.due || screen.tables_hold_controls) {
    show_table_box(console, tables);
    screen.box_drawn = true;
    screen.box_to_show = false;
  } else {
    std::swap(screen.box_tables, tables);
    screen.box_to_show = true;
  }
}

void show_column_screen(ColumnRun& run, ColumnScreen& screen) {
  Console& console = run.console;
  if (screen.box_to_show) {
    show_table_box(console, screen.box_tables);
    screen.box_to_show = false;
  }
  if (screen.line_to_show) {
    auto field = [&](Field field) {
      return std::string_view(screen.shown_line.data() + field.at, field.width);
    };
    show_current_column(console, field(name_field), field(type_field), field(length_field),
                        field(key_field));
    screen.line_to_show = false;
  }
  show_count(console, input_row, run.accepted_lines);
  show_count(console, column_file_row, run.column_records);
  show_count(console, table_file_row, run.table_records);
}

void screen_for_part(Console& part_console, ColumnScreen& part, std::uint8_t attribute) {
  part = ColumnScreen{};
  part.box_drawn = true;
  part.pieces_are_plain = true;
  part_console.attribute = attribute;
  std::fill_n(part_console.attributes.begin(), screen_width, static_cast<std::uint8_t>(~attribute));
}

void take_part_screen(Console& console, ColumnScreen& screen, const Console& part_console,
                      ColumnScreen& part) {
  for (std::size_t cell = 0; cell < screen_width; ++cell) {
    if (part_console.attributes[cell] == part_console.attribute) {
      console.glyphs[cell] = part_console.glyphs[cell];
      console.attributes[cell] = part_console.attribute;
    }
  }
  screen.row_one_blank_in = part.row_one_blank_in;
  if (part.box_to_show) {
    std::swap(screen.box_tables, part.box_tables);
    screen.box_to_show = true;
  }
  screen.shown_line = part.shown_line;
  screen.line_to_show = true;
  screen.tables_hold_controls = false;
}
