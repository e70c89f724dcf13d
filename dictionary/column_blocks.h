// The column pass over a listing read a block at a time. A large block is cut where columns
// surely start, and its parts are interpreted side by side, each by a pass of its own that
// starts at a column's first line with no column before it. The parts are then put together
// in order: what the first line of each part does for the column before it is done then,
// and the part's records, names, counts and screen fields follow, so that the load files,
// the lists and every screen that is drawn are those of the pass done piece by piece.
#pragma once

#include "dictionary/column_listing.h"
#include "files/text_blocks.h"

struct LoadFile;
struct TextInput;
struct Workers;

// Interprets the whole listing and finishes the pass; the caller closes the files.
void run_column_pass_in_blocks(RunState& run, TextInput& input, LoadFile& column_file,
                               LoadFile& table_file, Workers& workers);
