// The column pass over the whole listing, read a block at a time. A large block is cut where
// columns surely start, and its parts are interpreted side by side, each by a pass of its own
// that starts at a column's first line with no column before it. Joined in order, the parts
// give the load files, the lists and every screen drawn of the pass done line by line.
#pragma once

#include <cstddef>
#include <string_view>

struct LoadFile;
struct Pipeline;
struct RunState;
struct TextInput;

// Interprets the whole listing and finishes the pass; the caller closes the files.
void run_column_pass(RunState& run, TextInput& input, LoadFile& column_file, LoadFile& table_file,
                     Pipeline& pipeline);

// Where a column surely starts in the raw bytes of a listing (carriage returns still in
// them), searching from the line after `from` for a line that starts before `to`: a first
// line whose name differs from that of the last line before it that named a column, with
// both lines and every line between them single pieces. npos when there is none.
std::size_t find_column_start(std::string_view bytes, std::size_t from, std::size_t to);
