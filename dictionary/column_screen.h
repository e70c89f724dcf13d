// What the column pass shows: the echo of each line on row 1, the current column on row 4, the
// tables of the column just ended in the table box, and the counters. Most of it is left to be
// drawn when the screen is next looked at, with exactly what drawing every change would show.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "dictionary/column_run.h"
#include "dictionary/name_list.h"
#include "records/column_line.h"

// What the screen is still to show of the pass, and what it already shows.
struct ColumnScreen {
  // The fields of the last first line, shown on row 4.
  std::array<char, fields_end> shown_line;
  bool line_to_show = false;
  // The tables of the column before the current one, shown in the table box. The first box is
  // drawn at once, for it turns the high intensity off for everything after it.
  NameList box_tables;
  bool box_to_show = false;
  bool box_drawn = false;
  bool tables_hold_controls = false;  // a table came from a line with a control code
  int row_one_blank_in = -1;          // the attribute row 1 was last cleared in, or -1
  // Set by a reader that knows its pieces hold no control code: they are not scanned then.
  bool pieces_are_plain = false;
};

// How a line reaches the screen. Most lines leave their fields to be drawn when the screen is
// next due; a line that holds a control code (a bell, a backspace) is shown as it comes, after
// everything left to draw before it, for then the order of the writes matters.
struct LineShowing {
  bool due;  // a frame is due after this line
  bool now;  // this line is shown as it comes
};

// Draws what the screen is still to show: the table box, the current column and the counters.
void show_column_screen(ColumnRun& run, ColumnScreen& screen);

// Before an accepted line is interpreted: how it is to be shown, and what was left to draw
// before it when it is shown as it comes. Inline, with the two that follow, as they run for
// every line.
inline LineShowing screen_before_line(ColumnRun& run, ColumnScreen& screen,
                                      std::string_view piece) {
  LineShowing showing;
  showing.due = console_due(run.console);
  showing.now =
      showing.due || (!screen.pieces_are_plain && !console_plain_text(piece.substr(name_field.at)));
  if (showing.now) {
    show_column_screen(run, screen);
  }
  return showing;
}

// Echoes the line on row 1 from column 5, unless the line is plain text whose echo the end of
// the line clears again at once.
void echo_line(Console& console, ColumnScreen& screen, std::string_view piece);
inline void screen_echo(Console& console, ColumnScreen& screen, const ColumnLine& line,
                        std::string_view piece, LineShowing showing) {
  if (!line.reaches_expression() || showing.now) {
    echo_line(console, screen, piece);
  }
}

// A first line: its fields go to row 4, and the tables of its column are still to come.
void screen_first_line(ColumnScreen& screen, const ColumnLine& line);

// The tables of the column that has just ended go to the table box: drawn now, or taken
// from `tables` to be drawn later, which leaves `tables` holding anything.
void screen_table_box(Console& console, ColumnScreen& screen, NameList& tables,
                      LineShowing showing);

// A table was added to the current column's tables from the line being shown.
inline void screen_table_added(ColumnScreen& screen, LineShowing showing) {
  screen.tables_hold_controls = screen.tables_hold_controls || showing.now;
}

// After the line: the row 1 clear of a long line, and what is due.
void clear_row_one(Console& console, ColumnScreen& screen);
inline void screen_after_line(ColumnRun& run, ColumnScreen& screen, const ColumnLine& line,
                              LineShowing showing) {
  if (line.reaches_expression()) {
    clear_row_one(run.console, screen);
  }
  if (showing.now) {
    show_column_screen(run, screen);
  }
  if (showing.due) {
    console_show(run.console);
  }
}

// What a part of the listing interpreted apart on a screen of its own leaves to show: its
// current column, its table box, and row 1, whose cells the part wrote are those in the
// part's attribute (see screen_for_part).
void take_part_screen(Console& console, ColumnScreen& screen, const Console& part_console,
                      ColumnScreen& part);

// Makes a part's screen ready for a part interpreted apart, in the run's attribute: the first
// table box is drawn by then, and row 1 is marked so that the cells the part writes are known.
void screen_for_part(Console& part_console, ColumnScreen& part, std::uint8_t attribute);
