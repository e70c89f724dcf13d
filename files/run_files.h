// The files of a run as its passes go: those read and written so far, the failures noted on the
// way, and the listing being read; what every pass after the first needs of the ones before.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_identity.h"
#include "files/file_lock.h"

// A file whose reading, writing or closing failed, with the errno of the failure, or with
// words of its own for a failure that no errno tells ("forms.lod is the same file as ...").
struct FileFailure {
  std::string name;
  int error;
  std::string text;
};

struct RunFiles {
  // The files the run has read and written so far, by the names given and the identities of
  // what was opened: no load file of a later pass may be one of them.
  std::vector<RunFile> in_use;
  // In the order they happened, to be reported at the end of the run.
  std::vector<FileFailure> failures;
  // The listing being read, for a failure that can name no other file.
  std::string_view reading;
};

// Notes a failure of the named file; an error of 0 is no failure.
inline void note_failure(RunFiles& files, const std::string& name, int error) {
  if (error != 0) {
    files.failures.push_back({name, error, {}});
  }
}

inline void note_failure_text(RunFiles& files, const std::string& name, std::string text) {
  files.failures.push_back({name, 0, std::move(text)});
}

// Notes a load file that was not opened: it is the same file as another of the run
// (`clash`), another run holds it (EWOULDBLOCK), or it could not be opened.
inline void note_load_file_refused(RunFiles& files, const std::string& name,
                                   const std::string& clash, int error) {
  if (!clash.empty()) {
    note_failure_text(files, name, clash);
  } else if (error == EWOULDBLOCK) {
    note_failure_text(files, name, locked_by_another_run(name));
  } else {
    note_failure(files, name, error);
  }
}
