// The state that lasts the whole run: the screen, the two name lists and the counters.
#pragma once

#include <string>
#include <vector>

#include "dictionary/name_list.h"
#include "files/text_blocks.h"

struct Console;
struct Workers;

// A file whose reading, writing or closing failed, with the errno of the failure.
struct FileFailure {
  std::string name;
  int error;
};

struct RunState {
  explicit RunState(Console& screen) : console(screen) {}

  Console& console;
  NameList column_list;
  NameList table_list;
  long long accepted_lines = 0;
  long long column_records = 0;
  long long table_records = 0;
  long long usage_passes = 0;
  std::vector<FileFailure> failures;
  // With workers, the listings are read a block at a time and large blocks are split among
  // them; without, they are read piece by piece.
  Workers* workers = nullptr;
  TextBlocks blocks;  // their sizes, and the buffers of the listing being read, kept for the next
};

// Notes a failure of the named file; an error of 0 is no failure.
inline void note_failure(RunState& run, const std::string& name, int error) {
  if (error != 0) {
    run.failures.push_back({name, error});
  }
}
