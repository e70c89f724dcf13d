// The column listing's rules, line by line: what each kind of line does to the column records and
// tables.
#include "dictionary/column_listing.h"

#include <cstring>
#include <utility>

#include "dictionary/tables.h"
#include "records/load_record.h"

namespace {

// Each accepted piece changes one ColumnPass: a first line ends the column before it and starts
// another, a table line adds to the table list, and a continuation line lengthens the pending
// record. A record without expression text is written at its first line; one with it stays open
// until the column ends. Tables are written at the column's end, so the finish has to follow the
// last piece or the last column's tables are lost.
void add_table(ColumnPass& pass, const ColumnLine& line, LineShowing showing) {
  list_insert(pass.tables, line.table(), line.key());
  screen_table_added(pass.screen, showing);
}

void end_column(ColumnRun& run, ColumnPass& pass, LoadFile& column_file, LoadFile& table_file,
                LineShowing showing) {
  if (pass.current_column) {
    list_write_tables(run, pass.tables, name_of(*pass.current_column), table_file);
    screen_table_box(run.console, pass.screen, pass.tables, showing);
    if (pass.record_open) {
      close_column_record(run, pass, column_file);
    }
  }
}

void start_column(ColumnRun& run, const ColumnLine& line, ColumnPass& pass, LoadFile& column_file,
                  LoadFile& table_file, LineShowing showing) {
  // Ending comes first because the steps below overwrite the record, name and tables that the old
  // column still needs for its output.
  end_column(run, pass, column_file, table_file, showing);
  pass.pending_record.clear();
  pass.current_column.emplace();
  std::memcpy(pass.current_column->data(), line.name().data(), pass.current_column->size());
  names_add(run.column_names, *pass.current_column);
  screen_first_line(pass.screen, line);
  pass.record_open = line.reaches_expression();
  std::string_view expression = pass.record_open ? line.text_from(expression_at) : record_none;
  begin_column_record(pass.pending_record, line.name(), line.field(type_field),
                      line.field(length_field), expression);
  if (!pass.record_open) {
    close_column_record(run, pass, column_file);
  }
  // The old tables can go now that end_column has written and shown them; the first line's own
  // table then opens the new list.
  list_mark_empty(pass.tables);
  add_table(pass, line, showing);
}

}  // namespace

void interpret_column_line(ColumnRun& run, std::string_view piece, ColumnPass& pass,
                           LoadFile& column_file, LoadFile& table_file) {
  if (!accepted(piece)) {
    return;
  }
  LineShowing showing = screen_before_line(run, pass.screen, piece);
  ++run.accepted_lines;
  ColumnLine line(piece);
  screen_echo(run.console, pass.screen, line, piece, showing);
  // The kind depends on the current column too: a line repeating that column's name adds a table
  // instead of starting a column.
  switch (kind_of(line, pass.current_column)) {
    case ColumnLineKind::first:
      start_column(run, line, pass, column_file, table_file, showing);
      break;
    case ColumnLineKind::table:
      add_table(pass, line, showing);
      break;
    case ColumnLineKind::continuation:
      // Text that comes while no record is open has no record to go to: each column's
      // record is written once.
      if (pass.record_open) {
        extend_column_record(pass.pending_record, line.text_from(continuation_at));
      }
      break;
    case ColumnLineKind::plain:
      break;
  }
  screen_after_line(run, pass.screen, line, showing);
}

void finish_column_listing(ColumnRun& run, ColumnPass& pass, LoadFile& column_file,
                           LoadFile& table_file) {
  // With no column started, nothing is written, but the final screen is still shown.
  if (pass.current_column) {
    if (pass.record_open) {
      close_column_record(run, pass, column_file);
    }
    list_write_tables(run, pass.tables, name_of(*pass.current_column), table_file);
  }
  show_column_screen(run, pass.screen);
}

void end_current_column(ColumnRun& run, ColumnPass& pass, LoadFile& column_file,
                        LoadFile& table_file) {
  end_column(run, pass, column_file, table_file, LineShowing{false, false});
}

void take_current_column(ColumnPass& pass, ColumnPass& from) {
  // Swapping leaves the old column's contents in `from`, so the caller must end that column first,
  // as the join does.
  std::swap(pass.pending_record, from.pending_record);
  pass.record_open = from.record_open;
  pass.current_column = from.current_column;
  std::swap(pass.tables, from.tables);
}

void close_column_record(ColumnRun& run, ColumnPass& pass, LoadFile& column_file) {
  // Clearing the flag keeps the column's end or the finish from writing this record a second time.
  pass.record_open = false;
  write_column_record(column_file, pass.pending_record);
  ++run.column_records;
}
