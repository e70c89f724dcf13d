// The state that lasts the whole run: the screen, the column pass's names and counts, and the
// failures to report at the end.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/column_run.h"
#include "files/file_identity.h"

struct Console;

// A file whose reading, writing or closing failed, with the errno of the failure, or with
// words of its own for a failure that no errno tells ("forms.lod is the same file as ...").
struct FileFailure {
  std::string name;
  int error;
  std::string text;
};

struct RunState {
  explicit RunState(Console& screen) : console(screen), column(screen) {}

  Console& console;
  ColumnRun column;
  long long usage_passes = 0;
  std::vector<FileFailure> failures;
  // The files the run has read and written so far, by the names given and the identities of
  // what was opened: no load file of a later pass may be one of them. And the listing being
  // read, for a failure that can name no other file.
  std::vector<RunFile> files_in_use;
  std::string_view reading;
};

// Notes a failure of the named file; an error of 0 is no failure.
inline void note_failure(RunState& run, const std::string& name, int error) {
  if (error != 0) {
    run.failures.push_back({name, error, {}});
  }
}

inline void note_failure_text(RunState& run, const std::string& name, std::string text) {
  run.failures.push_back({name, 0, std::move(text)});
}

// Notes a load file that was not opened: it is the same file as another of the run
// (`clash`), another run holds it (EWOULDBLOCK), or it could not be opened.
inline void note_load_file_refused(RunState& run, const std::string& name, const std::string& clash,
                                   int error) {
  if (!clash.empty()) {
    note_failure_text(run, name, clash);
  } else if (error == EWOULDBLOCK) {
    note_failure_text(run, name, name + ": locked by another run");
  } else {
    note_failure(run, name, error);
  }
}
