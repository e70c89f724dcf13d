// A test's programs, looked up on PATH as a shell looks them up, and what a test does without
// one.
#include "testing/required_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "testing/run_program.h"

namespace {

// The Debian package of a program, where its name is not the program's.
std::string package_of(std::string_view program) {
  struct Package {
    std::string_view program, package;
  };
  constexpr Package packages[] = {
      {"dot", "graphviz"},       {"groff", "groff-base"},  {"prlimit", "util-linux"},
      {"taskset", "util-linux"}, {"setsid", "util-linux"},
  };
  for (const Package& entry : packages) {
    if (entry.program == program) {
      return std::string(entry.package);
    }
  }
  return std::string(program);
}

bool installed(const std::string& program) {
  ChildCommand command;
  command.program = "sh";
  command.argv = {"sh", "-c", "command -v \"$0\" >/dev/null", program};
  return run_child(command, std::chrono::seconds(30)).status == 0;
}

}  // namespace

bool require(bool present, const std::string& missing) {
  if (present) {
    return true;
  }
  // The macros return from the function they stand in, which must then return nothing.
  [&] {
    if (std::getenv("CI") != nullptr) {
      FAIL() << missing << ", and CI is set: .ci/run must provide it";
    }
    GTEST_SKIP() << missing << ": the test is skipped";
  }();
  return false;
}

bool require_tool(const std::string& program) {
  return require(installed(program),
                 program + " is not installed (Debian package " + package_of(program) + ")");
}
