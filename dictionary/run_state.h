// The state that lasts the whole run: the screen, the names of all columns, the counters, and
// the failures to report at the end.
#pragma once

#include <string>
#include <vector>

#include "dictionary/name_list.h"

struct Console;

// A file whose reading, writing or closing failed, with the errno of the failure.
struct FileFailure {
  std::string name;
  int error;
};

struct RunState {
  explicit RunState(Console& screen) : console(screen) {}

  Console& console;
  NameList column_list;  // every column that the column listing starts, repeats included
  long long accepted_lines = 0;
  long long column_records = 0;
  long long table_records = 0;
  long long usage_passes = 0;
  std::vector<FileFailure> failures;
};

// Notes a failure of the named file; an error of 0 is no failure.
inline void note_failure(RunState& run, const std::string& name, int error) {
  if (error != 0) {
    run.failures.push_back({name, error});
  }
}
