#include "dictionary/column_listing.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "files/load_file.h"
#include "files/text_input.h"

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
  const char* fields;  // positions 0-48: the piece itself when it reaches that far
  char padded[fields_end];

  explicit Line(std::string_view piece) {
    text = piece.substr(0, piece.size() - (piece.back() == '\n' ? 1 : 0));
    rest_length = text.size() + 1 - 5;
    if (text.size() >= fields_end) {
      fields = text.data();
    } else {
      std::memset(padded, ' ', sizeof padded);
      std::memcpy(padded, text.data(), text.size());
      fields = padded;
    }
  }
  Line(const Line&) = delete;

  std::string_view field(std::size_t at, std::size_t width) const { return {fields + at, width}; }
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

std::string_view name_of(const ColumnName& name) {
  return {name.data(), name.size()};
}

Kind kind_of(const Line& line, const ColumnPass& pass) {
  if (line.name() != blank_name &&
      (!pass.current_column || line.name() != name_of(*pass.current_column))) {
    return Kind::first;
  }
  if (line.table() != blank_name) {
    return Kind::table;
  }
  return line.rest_length > 49 ? Kind::continuation : Kind::plain;
}

// A counter stays blank until it first advances; a larger count covers the smaller one.
void show_count(Console& console, int row, long long count) {
  if (count > 0) {
    console_goto(console, 74, row);
    console_print(console, "%d", count);
  }
}

// How a piece reaches the screen. Most pieces leave their fields to be drawn when the screen
// is next due; a piece that holds a control code (a bell, a backspace) is shown as it comes,
// after everything left to draw before it, for then the order of the writes matters.
struct Showing {
  bool due;  // a frame is due after this piece
  bool now;  // this piece is shown as it comes
};

// Echoes the piece on row 1. An echo of plain text that the clear of row 1 removes at once
// leaves nothing behind, and is left out.
void echo(Console& console, ColumnPass& pass, const Line& line, std::string_view piece,
          Showing showing) {
  std::string_view text = piece.substr(5);
  bool cleared_at_once = line.rest_length > 51 && line.text.size() - 5 <= 76;
  if (cleared_at_once && !showing.now) {
    return;
  }
  console_goto(console, 5, 1);
  console_print(console, "%s", text);
  pass.row_one_blank_in = -1;
}

// Clears row 1 from column 4. Again after nothing was echoed and in the same attribute, it
// would change nothing, and is left out.
void clear_row_one(Console& console, ColumnPass& pass) {
  if (pass.row_one_blank_in != console.attribute) {
    console_goto(console, 4, 1);
    console_clear_eol(console);
    pass.row_one_blank_in = console.attribute;
  }
}

// The table box is drawn in a window of its own, so drawing it ahead of fields left for later
// changes nothing but the order; the first box is drawn at once, for it turns the high
// intensity off for everything after it.
void show_table_box_of(RunState& run, ColumnPass& pass, Showing showing) {
  if (!pass.box_drawn || showing.now || showing.due || pass.tables_hold_controls) {
    show_table_box(run.console, run.table_list);
    pass.box_drawn = true;
    pass.box_to_show = false;
  } else {
    list_copy(pass.box_tables, run.table_list);
    pass.box_to_show = true;
  }
}

void add_table(RunState& run, ColumnPass& pass, const Line& line, Showing showing) {
  list_insert(run.table_list, line.table(), line.key());
  pass.tables_hold_controls = pass.tables_hold_controls || showing.now;
}

// What a first line does for the column before it: shows its tables, writes them, and then
// its record if that is still open.
void end_column(RunState& run, ColumnPass& pass, LoadFile& column_file, LoadFile& table_file,
                Showing showing) {
  if (pass.current_column) {
    show_table_box_of(run, pass, showing);
    list_write_tables(run, run.table_list, name_of(*pass.current_column), table_file);
    if (pass.record_open) {
      close_column_record(run, pass, column_file);
    }
  }
}

void start_column(RunState& run, const Line& line, ColumnPass& pass, LoadFile& column_file,
                  LoadFile& table_file, Showing showing) {
  list_insert(run.column_list, line.name(), " ");
  end_column(run, pass, column_file, table_file, showing);
  pass.pending_record.clear();
  pass.current_column.emplace();
  std::memcpy(pass.current_column->data(), line.fields + name_at, 8);
  std::memcpy(pass.shown_line.data(), line.fields, fields_end);
  pass.line_to_show = true;
  pass.record_open = line.rest_length > 51;
  std::string_view expression = pass.record_open ? line.text_from(expression_at) : " ";
  begin_column_record(pass.pending_record, line.name(), line.type(), line.length(), expression);
  if (!pass.record_open) {
    close_column_record(run, pass, column_file);
  }
  list_mark_empty(run.table_list);
  pass.tables_hold_controls = false;
  add_table(run, pass, line, showing);
}

// What a line of raw bytes tells of the current column, when it is a single piece: a line of
// at most 75 characters with no carriage return but one before its line feed.
struct RawLine {
  bool single_piece = false;
  bool names_column = false;  // it is accepted and its name field is not blank
  ColumnName name{};
};

RawLine read_raw_line(std::string_view line) {
  RawLine raw;
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if (line.size() >= piece_size || line.find('\r') != std::string_view::npos) {
    return raw;
  }
  raw.single_piece = true;
  char piece[piece_size];
  std::memcpy(piece, line.data(), line.size());
  piece[line.size()] = '\n';
  std::string_view whole(piece, line.size() + 1);
  if (accepted(whole)) {
    Line fields(whole);
    raw.names_column = fields.name() != blank_name;
    std::memcpy(raw.name.data(), fields.name().data(), 8);
  }
  return raw;
}

}  // namespace

std::size_t find_column_start(std::string_view bytes, std::size_t from, std::size_t to) {
  std::size_t at = bytes.find('\n', from);
  std::optional<ColumnName> current;
  while (at != std::string_view::npos && ++at < to) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) {
      break;
    }
    RawLine line = read_raw_line(bytes.substr(at, end - at));
    if (!line.single_piece) {
      current.reset();  // a line of several pieces, or with carriage returns inside: unsure
    } else if (line.names_column) {
      if (current && *current != line.name) {
        return at;
      }
      current = line.name;
    }
    at = end;
  }
  return std::string_view::npos;
}

void end_current_column(RunState& run, ColumnPass& pass, LoadFile& column_file,
                        LoadFile& table_file) {
  end_column(run, pass, column_file, table_file, Showing{false, false});
}

void interpret_column_line(RunState& run, std::string_view piece, ColumnPass& pass,
                           LoadFile& column_file, LoadFile& table_file) {
  if (!accepted(piece)) {
    return;
  }
  Console& console = run.console;
  Showing showing;
  showing.due = console_due(console);
  showing.now = showing.due || (!pass.pieces_are_plain && !console_plain_text(piece.substr(5)));
  if (showing.now) {
    show_column_pass(run, pass);
  }
  ++run.accepted_lines;
  Line line(piece);
  echo(console, pass, line, piece, showing);
  switch (kind_of(line, pass)) {
    case Kind::first:
      start_column(run, line, pass, column_file, table_file, showing);
      break;
    case Kind::table:
      add_table(run, pass, line, showing);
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
    clear_row_one(console, pass);
  }
  if (showing.now) {
    show_column_pass(run, pass);
  }
  if (showing.due) {
    console_show(console);
  }
}

void finish_column_listing(RunState& run, ColumnPass& pass, LoadFile& column_file,
                           LoadFile& table_file) {
  if (pass.current_column) {
    if (pass.record_open) {
      close_column_record(run, pass, column_file);
    }
    list_write_tables(run, run.table_list, name_of(*pass.current_column), table_file);
  }
  show_column_pass(run, pass);
}

void show_column_pass(RunState& run, ColumnPass& pass) {
  Console& console = run.console;
  if (pass.box_to_show) {
    show_table_box(console, pass.box_tables);
    pass.box_to_show = false;
  }
  if (pass.line_to_show) {
    auto field = [&](std::size_t at, std::size_t width) {
      return std::string_view(pass.shown_line.data() + at, width);
    };
    show_current_column(console, field(name_at, 8), field(type_at, 8), field(length_at, 3),
                        field(key_at, 1));
    pass.line_to_show = false;
  }
  show_count(console, 11, run.accepted_lines);
  show_count(console, 12, run.column_records);
  show_count(console, 13, run.table_records);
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
  ++run.column_records;
}
