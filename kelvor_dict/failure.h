// The exit statuses of kelvor-dict, and the one way a command stops early: a message for
// standard error and the status it ends with.
#pragma once

#include <string>

inline constexpr int status_success = 0;
// The command's answer is not the clean one, as with grep and diff: where-used was given a
// name that is no column, diff found a change.
inline constexpr int status_findings = 1;
inline constexpr int status_bad_input = 2;  // the command line, a load file or an output name
inline constexpr int status_output_failed = 3;
inline constexpr int status_out_of_memory = 4;

struct Failure {
  int status;
  std::string message;  // without the program's name and without a line end
};

// A failure naming a file and the errno that explains it: "FILE: No space left on device".
[[noreturn]] void fail_with_errno(int status, const std::string& file, int error);
