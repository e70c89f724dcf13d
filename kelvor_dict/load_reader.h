// Reads the load files of one kelvor run, record by record, in file order, without holding a
// whole file in memory. A record not in its layout, or a line not ended by CR LF, stops the
// reading with "FILE:LINE: what is wrong" (status 2).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kelvor_dict/load_records.h"

// Where the four load files of a run are.
struct LoadPaths {
  std::string columns = "kelvor1.dat";
  std::string tables = "kelvor2.dat";
  std::string forms = "forms.lod";
  std::string reports = "reports.lod";
};

// The files' names (each a name or a path, as given) taken inside `directory`; an absolute
// path or an empty directory leaves a name as it is.
LoadPaths paths_in(const std::string& directory, const LoadPaths& names);

// Each record's line without its CR LF, with its line number; a missing file is an error.
void read_lines(const std::string& path,
                const std::function<void(std::string_view line, long long number)>& visit);

void read_columns(const std::string& path, const std::function<void(const ColumnRecord&)>& visit);
void read_tables(const std::string& path, const std::function<void(const TableRecord&)>& visit);
// A missing usage file means no usage of its kind: false, and nothing visited.
bool read_usage(const std::string& path, const std::function<void(const UsageRecord&)>& visit);

// Stops the reading of `path` at line `number`.
[[noreturn]] void fail_at_line(const std::string& path, long long number, const char* what);
