// The repository keeps its byte-exact files byte for byte: every file under a golden/,
// fixtures/ or corpus/ folder, in examples/, or holding a carriage return is covered by a
// line of .gitattributes that turns line-end conversion off, so that no checkout with
// core.autocrlf or eol settings changes the bytes the tests compare with.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/required_tools.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

ChildRun git(std::vector<std::string> arguments) {
  ChildCommand command;
  command.program = "git";
  command.argv = {"git", "-C", source_dir()};
  command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
  return run_child(command, std::chrono::seconds(30));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

bool byte_exact(const std::string& path) {
  for (const char* folder : {"golden/", "fixtures/", "corpus/"}) {
    if (path.starts_with(folder) || path.find(std::string("/") + folder) != std::string::npos) {
      return true;
    }
  }
  return path.starts_with("examples/") || source_file(path).find('\r') != std::string::npos;
}

TEST(ByteExactFiles, EveryOneIsKeptFromLineEndConversion) {
  if (!require_tool("git") || !require(git({"rev-parse", "--is-inside-work-tree"}).out == "true\n",
                                       source_dir() + " is not a git work tree")) {
    return;
  }
  std::vector<std::string> exact;
  for (const std::string& path : lines_of(git({"ls-files"}).out)) {
    if (byte_exact(path)) {
      exact.push_back(path);
    }
  }
  ASSERT_FALSE(exact.empty());
  std::vector<std::string> check = {"check-attr", "text", "--"};
  check.insert(check.end(), exact.begin(), exact.end());
  ChildRun attributes = git(check);
  ASSERT_EQ(attributes.status, 0) << attributes.err;
  std::set<std::string> kept;
  for (const std::string& line : lines_of(attributes.out)) {
    const std::string unset = ": text: unset";
    if (line.ends_with(unset)) {
      kept.insert(line.substr(0, line.size() - unset.size()));
    }
  }
  for (const std::string& path : exact) {
    EXPECT_EQ(kept.count(path), 1u) << path << " is byte-exact and not -text in .gitattributes";
  }
  EXPECT_EQ(kept.count("tests/golden/sample/kelvor1.dat"), 1u);
  EXPECT_EQ(kept.count("kelvor_dict/golden/sample.md"), 1u);
}

}  // namespace
