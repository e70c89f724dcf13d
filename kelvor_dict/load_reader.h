// Reads the load files of one kelvor run, record by record, in file order, without holding a
// whole file in memory. A record not in its layout, a line not ended by CR LF, a record longer
// than any load file holds, or a set that no whole run gives (a table or usage record naming a
// column that the column load file does not hold) stops the reading with
// "FILE:LINE: what is wrong" (status 2). A set that a kelvor run is writing is refused before a
// record is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor_dict/load_records.h"
#include "records/load_record.h"

struct Progress;

// Where the four load files of a run are. A usage file named on the command line must be
// there; one left at its default name may be missing, which means no usage of its kind.
struct LoadPaths {
  std::string columns = default_column_file;
  std::string tables = default_table_file;
  std::string forms = form_file;
  std::string reports = report_file;
  bool forms_named = false, reports_named = false;
};

// The files' names (each a name or a path, as given) taken inside `directory`; an absolute
// path or an empty directory leaves a name as it is.
LoadPaths paths_in(const std::string& directory, const LoadPaths& names);

// The longest record read: a column record's expression joins the text of every continuation
// line of its column and has no bound of its own, so the bound is far above any real
// expression and far below what the outputs could still hold (a field of SQLite's at most
// 1,000,000,000 bytes, three bytes of UTF-8 for a byte of code page 437).
inline constexpr std::size_t longest_record = 64 * 1024 * 1024;

// The names of the columns read, as stored (8 characters with their blanks), in an
// open-addressing table: a set may hold millions.
struct KnownColumns {
  std::vector<std::uint64_t> slots;  // a name's 8 bytes; 0: an empty slot
  std::size_t count = 0;
  bool zero_name = false;  // a name of 8 NUL bytes, which an empty slot cannot tell apart
};

// One run's load files, opened together and each held by a shared lock while the set lives:
// a kelvor run holds an exclusive lock on every load file it writes until it ends, so no run
// writes the set while it is read, and none can begin to.
struct LoadSet {
  LoadPaths paths;
  int columns_fd = -1, tables_fd = -1;
  int forms_fd = -1, reports_fd = -1;  // -1: an unnamed usage file that is not there
  KnownColumns known;
  // Where the readers count the bytes they read, into the step the caller began, whose total
  // becomes the file's size; none: nowhere.
  Progress* progress = nullptr;

  explicit LoadSet(const LoadPaths& paths);
  ~LoadSet();
  LoadSet(const LoadSet&) = delete;
  LoadSet& operator=(const LoadSet&) = delete;
};

// Each reads its file once, from its start; the table and usage records are checked against
// the columns, so read_columns comes first.
void read_columns(LoadSet& set, const std::function<void(const ColumnRecord&)>& visit);
void read_tables(LoadSet& set, const std::function<void(const TableRecord&)>& visit);
// A missing usage file means no usage of its kind: false, and nothing visited.
bool read_forms(LoadSet& set, const std::function<void(const UsageRecord&)>& visit);
bool read_reports(LoadSet& set, const std::function<void(const UsageRecord&)>& visit);

// Each record's line of one file without its CR LF, with its line number; a missing file is an
// error.
void read_lines(const std::string& path,
                const std::function<void(std::string_view line, long long number)>& visit);

// Stops the reading of `path` at line `number`.
[[noreturn]] void fail_at_line(const std::string& path, long long number, const std::string& what);
