// The column pass over the whole listing, read a block at a time. A large block is cut where
// columns surely start, and its parts are interpreted side by side, each by a pass of its own
// that starts at a column's first line with no column before it. Joined in order, the parts
// give the load files, the lists and every screen drawn of the pass done line by line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dictionary/column_screen.h"
#include "dictionary/name_list.h"
#include "records/column_line.h"

struct ColumnRun;
struct LoadFile;
struct Pipeline;
struct TextInput;

// The state of the pass between two lines: the column being read and what it is still to
// write and show.
struct ColumnPass {
  std::string pending_record;  // the column record being built
  bool record_open = false;    // it still takes continuation text and has not been written
  std::optional<ColumnName> current_column;
  NameList tables;  // the tables of the current column, with their key markers
  ColumnScreen screen;
};

// Interprets the whole listing and finishes the pass; the caller closes the files.
void run_column_pass(ColumnRun& run, TextInput& input, LoadFile& column_file, LoadFile& table_file,
                     Pipeline& pipeline);

// Where a column surely starts in the raw bytes of a listing (carriage returns still in
// them), searching from the line after `from` for a line that starts before `to`: a first
// line whose name differs from that of the last line before it that named a column, with
// both lines and every line between them single pieces. npos when there is none.
std::size_t find_column_start(std::string_view bytes, std::size_t from, std::size_t to);
