// The tables of a column: shown in the table box and written to the table load file.
#pragma once

#include <string_view>

#include "dictionary/name_list.h"

struct Console;
struct LoadFile;
struct ColumnRun;

// Writes one table record per entry, in list order, to the table load file, counting each in
// `table_records`.
void list_write_tables(ColumnRun& run, NameList& list, std::string_view column_name,
                       LoadFile& file);

// Draws the entries as numbered rows in the table box's window (console/screen_plan.h), then turns
// the high-intensity bit of the text attribute off for the rest of the run.
void show_table_box(Console& console, NameList& list);
