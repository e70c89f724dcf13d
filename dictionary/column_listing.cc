#include "dictionary/column_listing.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "files/load_file.h"

namespace {

// Positions of the fields, counted from 0 within a piece.
constexpr std::size_t name_at = 5, type_at = 14, length_at = 23, table_at = 38, key_at = 48;
constexpr std::size_t expression_at = 55, continuation_at = 53;
constexpr std::size_t fields_end = key_at + 1;

enum class Kind { first, table, continuation, plain };

bool accepted(std::string_view piece) {
  return piece.size() >= 5 && piece.substr(0, 5) == "     " && piece.substr(5, 4) != "Name";
}

// An accepted piece read at its fixed positions. A piece without a line feed reads as the
// same line with one, and positions at or past the line feed read as blanks, so that a field
// never holds a line feed.
struct Line {
  std::string_view text;  // the piece without its line feed
  std::size_t rest_length;
  char padded[fields_end];

  explicit Line(std::string_view piece) {
    text = piece.substr(0, piece.size() - (piece.back() == '\n' ? 1 : 0));
    rest_length = text.size() + 1 - 5;
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, text.data(), std::min(text.size(), sizeof padded));
  }
  std::string_view field(std::size_t at, std::size_t width) const { return {padded + at, width}; }
  std::string_view name() const { return field(name_at, 8); }
  std::string_view type() const { return field(type_at, 8); }
  std::string_view length() const { return field(length_at, 3); }
  std::string_view table() const { return field(table_at, 8); }
  std::string_view key() const { return field(key_at, 1); }
  // Everything from `at` up to the line's last character before its line feed.
  std::string_view text_from(std::size_t at) const {
    return at < text.size() ? text.substr(at) : std::string_view();
  }
};

Kind kind_of(const Line& line, const ColumnPass& pass) {
  if (line.name() != blank_name && line.name() != pass.current_column) {
    return Kind::first;
  }
  if (line.table() != blank_name) {
    return Kind::table;
  }
  return line.rest_length > 49 ? Kind::continuation : Kind::plain;
}

void show_count(Console& console, int row, long long count) {
  console_goto(console, 74, row);
  console_print(console, "%d", count);
}

void start_column(RunState& run, const Line& line, ColumnPass& pass, LoadFile& column_file,
                  LoadFile& table_file) {
  list_insert(run.column_list, line.name(), " ");
  if (pass.current_column) {
    show_table_box(run.console, run.table_list);
    list_write_tables(run, run.table_list, *pass.current_column, table_file);
    if (pass.record_open) {
      close_column_record(run, pass, column_file);
    }
  }
  pass.pending_record.clear();
  pass.current_column = std::string(line.name());
  show_current_column(run.console, line.name(), line.type(), line.length(), line.key());
  pass.record_open = line.rest_length > 51;
  std::string_view expression = pass.record_open ? line.text_from(expression_at) : " ";
  begin_column_record(pass.pending_record, line.name(), line.type(), line.length(), expression);
  if (!pass.record_open) {
    close_column_record(run, pass, column_file);
  }
  list_mark_empty(run.table_list);
  list_insert(run.table_list, line.table(), line.key());
}

}  // namespace

void interpret_column_line(RunState& run, std::string_view piece, ColumnPass& pass,
                           LoadFile& column_file, LoadFile& table_file) {
  if (!accepted(piece)) {
    return;
  }
  Console& console = run.console;
  show_count(console, 11, ++run.accepted_lines);
  console_goto(console, 5, 1);
  console_print(console, "%s", piece.substr(5));

  Line line(piece);
  switch (kind_of(line, pass)) {
    case Kind::first:
      start_column(run, line, pass, column_file, table_file);
      break;
    case Kind::table:
      list_insert(run.table_list, line.table(), line.key());
      break;
    case Kind::continuation:
      // Text that comes while no record is open has no record to go to: each column's
      // record is written once.
      if (pass.record_open) {
        pass.pending_record.append(line.text_from(continuation_at));
      }
      break;
    case Kind::plain:
      break;
  }
  if (line.rest_length > 51) {
    console_goto(console, 4, 1);
    console_clear_eol(console);
  }
}

void finish_column_listing(RunState& run, ColumnPass& pass, LoadFile& column_file,
                           LoadFile& table_file) {
  if (!pass.current_column) {
    return;
  }
  if (pass.record_open) {
    close_column_record(run, pass, column_file);
  }
  list_write_tables(run, run.table_list, *pass.current_column, table_file);
}

void show_current_column(Console& console, std::string_view name, std::string_view type,
                         std::string_view length, std::string_view key) {
  console_goto(console, 2, 4);
  console_print(console, "%s", name);
  console_goto(console, 13, 4);
  console_print(console, "%s", type);
  console_goto(console, 24, 4);
  console_print(console, "%s", length);
  console_goto(console, 50, 4);
  console_print(console, "%s", key);
}

void begin_column_record(std::string& pending_record, std::string_view name, std::string_view type,
                         std::string_view length, std::string_view text) {
  pending_record.clear();
  for (std::string_view part :
       {std::string_view("\""), name, std::string_view("\",\""), type, std::string_view("\",\""),
        length, std::string_view("\",\""), text}) {
    pending_record.append(part);
  }
}

void close_column_record(RunState& run, ColumnPass& pass, LoadFile& column_file) {
  pass.pending_record.append("\"\n");
  pass.record_open = false;
  load_file_write(column_file, pass.pending_record);
  show_count(run.console, 12, ++run.column_records);
}
