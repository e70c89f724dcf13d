// The one way a command of kelvor-dict stops early: a message for standard error and the exit
// status it ends with (2 bad input, 3 the output could not be written).
#pragma once

#include <string>

struct Failure {
  int status;
  std::string message;  // without the program's name and without a line end
};

constexpr int status_bad_input = 2;
constexpr int status_output_failed = 3;

// A failure naming a file and the errno that explains it: "FILE: No space left on device".
[[noreturn]] void fail_with_errno(int status, const std::string& file, int error);
