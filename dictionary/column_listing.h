// The column listing: one first line per column (name, type, length, table, key marker and
// the start of a computed expression), then table lines and continuation lines of the same
// column. Each column gives one record in the column load file and one record per table in
// the table load file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "dictionary/run_state.h"

struct LoadFile;

using ColumnName = std::array<char, 8>;

struct ColumnPass {
  std::string pending_record;  // the column record being built
  bool record_open = false;    // it still takes continuation text and has not been written
  std::optional<ColumnName> current_column;

  // What the screen is to show of the pass when it is next due to be drawn: the fields of
  // the last first line (positions 0-48, blank past the line's end) and the tables of the
  // column before it. The first table box is drawn at once, for it turns the high intensity
  // off for everything after it.
  std::array<char, 49> shown_line;
  bool line_to_show = false;
  NameList box_tables;
  bool box_to_show = false;
  bool box_drawn = false;
  bool tables_hold_controls = false;  // a table came from a line with a control code
  int row_one_blank_in = -1;          // the attribute row 1 was last cleared in, or -1
  // Set by a reader that knows its pieces hold no control code: they are not scanned then.
  bool pieces_are_plain = false;
};

// Interprets one piece of the listing, as read: counts and echoes it when it is accepted,
// shows the current column and writes what a new column completes.
void interpret_column_line(RunState& run, std::string_view piece, ColumnPass& pass,
                           LoadFile& column_file, LoadFile& table_file);

// Writes what the pass still holds: the record still open and the last column's tables;
// then shows the pass as it ends.
void finish_column_listing(RunState& run, ColumnPass& pass, LoadFile& column_file,
                           LoadFile& table_file);

// Puts the counters, the current column and the table box on the screen as they stand.
void show_column_pass(RunState& run, ColumnPass& pass);

// Where a column surely starts in the raw bytes of a listing (carriage returns still in
// them), searching from the line after `from` for a line that starts before `to`: a first
// line whose name differs from that of the last line before it that named a column, with
// both lines and every line between them single pieces. npos when there is none.
std::size_t find_column_start(std::string_view bytes, std::size_t from, std::size_t to);

// What the first line of the next column does for the current one: its tables are shown and
// written, then its record if that is still open.
void end_current_column(RunState& run, ColumnPass& pass, LoadFile& column_file,
                        LoadFile& table_file);

void show_current_column(Console& console, std::string_view name, std::string_view type,
                         std::string_view length, std::string_view key);
void begin_column_record(std::string& pending_record, std::string_view name, std::string_view type,
                         std::string_view length, std::string_view text);
void close_column_record(RunState& run, ColumnPass& pass, LoadFile& column_file);
