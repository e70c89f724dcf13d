// The column listing, line by line: one first line per column (name, type, length, table, key
// marker and the start of a computed expression), then table lines and continuation lines of
// the same column. Each column gives one record in the column load file and one record per
// table in the table load file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dictionary/column_pass.h"
#include "dictionary/column_run.h"
#include "records/column_line.h"

struct LoadFile;

// Interprets one piece of the listing, as read: counts and echoes it when it is accepted,
// shows the current column and writes what a new column completes.
void interpret_column_line(ColumnRun& run, std::string_view piece, ColumnPass& pass,
                           LoadFile& column_file, LoadFile& table_file);

// Writes what the pass still holds: the record still open and the last column's tables;
// then shows the pass as it ends.
void finish_column_listing(ColumnRun& run, ColumnPass& pass, LoadFile& column_file,
                           LoadFile& table_file);

// What the first line of the next column does for the current one: its tables are shown and
// written, then its record if that is still open.
void end_current_column(ColumnRun& run, ColumnPass& pass, LoadFile& column_file,
                        LoadFile& table_file);

// Takes over the current column of a pass that went on from this one: its record, whether
// that is still open, and its tables.
void take_current_column(ColumnPass& pass, ColumnPass& from);

void close_column_record(ColumnRun& run, ColumnPass& pass, LoadFile& column_file);
