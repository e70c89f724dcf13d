// The seams' guards: a stand-in goes when its guard does, even when an assertion fails while
// it is in place, and no test puts one in place by hand.
#include "testing/scoped_calls.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace {

// Only its address matters here: the tests compare pointers and do not call it.
ssize_t no_read(int, void*, size_t) {
  return 0;
}

std::int64_t no_time() {
  return 0;
}

// A function of its own, because the fatal assertions return from it and the statement given to
// EXPECT_FATAL_FAILURE cannot use the test's local variables. Both guards are destroyed on that
// return.
void fail_with_stand_ins_in_place() {
  SystemCalls reads = system_calls;
  reads.read = no_read;
  ScopedSystemCalls system(reads);
  TerminalCalls clock = terminal_calls;
  clock.now_ns = no_time;
  ScopedTerminalCalls terminal(clock);
  ASSERT_EQ(system_calls.read, no_read);
  ASSERT_EQ(terminal_calls.now_ns, no_time);
  FAIL() << "an assertion that fails while the stand-ins are in place";
}

TEST(ScopedCalls, FailedAssertionLeavesTheRealCalls) {
  const SystemCalls system = system_calls;
  const TerminalCalls terminal = terminal_calls;
  EXPECT_FATAL_FAILURE(fail_with_stand_ins_in_place(), "while the stand-ins are in place");
  EXPECT_EQ(system_calls.read, system.read);
  EXPECT_EQ(terminal_calls.now_ns, terminal.now_ns);
}

// The tests of the repository (its *_test.cc files, build directories left out).
std::vector<std::filesystem::path> test_sources() {
  namespace fs = std::filesystem;
  std::vector<fs::path> sources;
  for (auto it = fs::recursive_directory_iterator(source_dir());
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    // Hidden directories such as .git, and those holding a CMakeCache.txt, are not descended into;
    // the root itself is not checked.
    if (it->is_directory() &&
        (path.filename().string().starts_with('.') || fs::exists(path / "CMakeCache.txt"))) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file() && path.filename().string().ends_with("_test.cc")) {
      sources.push_back(path);
    }
  }
  return sources;
}

TEST(ScopedCalls, NoTestSwapsASeamByHand) {
  // Matches "system_calls = x" and "system_calls.read = x", but neither the comparison
  // "system_calls == x" nor the copy "calls = system_calls;", where no equals sign follows the
  // name.
  const std::regex assignment(R"(\b(system_calls|terminal_calls)\s*(\.\s*\w+\s*)?=(?!=))");
  std::vector<std::filesystem::path> sources = test_sources();
  // Without this, a wrong source directory that yields no files would let the loop pass unnoticed.
  EXPECT_GT(sources.size(), 10u) << "the tests are found under " << source_dir();
  for (const std::filesystem::path& source : sources) {
    std::ifstream in(source);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      EXPECT_FALSE(std::regex_search(line, assignment))
          << source.string() << ":" << number << ": " << line
          << "\n  put a stand-in in place with ScopedSystemCalls or ScopedTerminalCalls";
    }
  }
}

}  // namespace
