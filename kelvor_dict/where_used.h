// Where columns are used: for each name asked, its tables with their key markers, its forms,
// its reports and the computed columns whose expressions name it, read straight from the load
// files without building the whole dictionary. Names are matched with the letter case of A-Z
// ignored; every column so named is shown.
#pragma once

#include <string>
#include <vector>

#include "kelvor_dict/load_reader.h"
#include "kelvor_dict/output_file.h"

// Writes the answer, aligned for a person or (tsv) one use a line as COLUMN, KIND (table,
// form, report or computed), NAME and KEY separated by tabs. Returns the names asked that are
// no column, in the order asked.
std::vector<std::string> write_where_used(const LoadPaths& paths,
                                          const std::vector<std::string>& names, bool tsv,
                                          TextWriter& out);

// A field for a tab-separated line: backslash, tab, line feed and carriage return written as
// \\, \t, \n and \r, the other control characters as \xHH.
std::string tsv_field(std::string_view text);
