// The manual pages as their readers get them: every one renders without a single warning in
// both man page formatters, and kelvor's gives the same exit statuses as its own help text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "testing/required_tools.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

const std::string manual_page = "man/kelvor.1";

// Runs a program found on PATH to its end.
ChildRun run_tool(const std::vector<std::string>& argv) {
  ChildCommand command;
  command.program = argv[0];
  command.argv = argv;
  return run_child(command, std::chrono::seconds(30));
}

// Every manual page of the repository: man/*.1.
std::vector<std::string> manual_pages() {
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(source_dir() + "/man")) {
    if (entry.path().extension() == ".1") {
      pages.push_back(entry.path().string());
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// The one place the manual pages are linted: CI runs it with the other tests.
TEST(ManualPage, EveryPageRendersWithoutAWarning) {
  if (!require_tool("groff") || !require_tool("mandoc")) {
    return;
  }
  const std::vector<std::string> pages = manual_pages();
  EXPECT_GE(pages.size(), 2u) << "kelvor.1 and kelvor-dict.1";
  for (const std::string& page : pages) {
    const std::vector<std::string> linters[] = {
        {"groff", "-man", "-ww", "-z", page},
        {"mandoc", "-Tlint", page},
    };
    for (const std::vector<std::string>& linter : linters) {
      SCOPED_TRACE(linter[0] + " " + page);
      ChildRun run = run_tool(linter);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
    }
  }
}

// The statuses each text lists: in the help text the lines of "Exit status:", in the manual
// page the tags of its EXIT STATUS section.
std::set<std::string> help_statuses() {
  std::string help(help_text());
  std::string section = help.substr(help.find("Exit status:\n"));
  section = section.substr(0, section.find("\n\n"));
  std::set<std::string> statuses;
  std::regex line(R"(\n  (\d+) )");
  for (std::sregex_iterator it(section.begin(), section.end(), line), end; it != end; ++it) {
    statuses.insert((*it)[1]);
  }
  return statuses;
}

std::set<std::string> manual_statuses() {
  std::string page = source_file(manual_page);
  std::size_t start = page.find("\n.SH EXIT STATUS\n");
  std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
  std::set<std::string> statuses;
  std::regex tag(R"(\n\.TP\n\.BR? (\d+)(?: ", " (\d+))?\n)");
  for (std::sregex_iterator it(section.begin(), section.end(), tag), end; it != end; ++it) {
    for (int group : {1, 2}) {
      if ((*it)[group].matched) {
        statuses.insert((*it)[group]);
      }
    }
  }
  return statuses;
}

TEST(ManualPage, SameExitStatusesAsTheHelpText) {
  const std::set<std::string> all = {"0", "1", "2", "3", "4", "130", "143"};
  EXPECT_EQ(help_statuses(), all);
  EXPECT_EQ(manual_statuses(), all);
}

// Every page's footer names the program's version, the project's: kelvor --version without
// its line feed.
TEST(ManualPage, FootersCarryTheProjectsVersion) {
  std::string version = version_text();
  version.pop_back();
  for (const std::string& page : manual_pages()) {
    SCOPED_TRACE(page);
    std::smatch th;
    std::string text = source_file(page.substr(source_dir().size() + 1));
    ASSERT_TRUE(std::regex_search(text, th, std::regex(R"re(\n\.TH (\S+) 1 (\S+) "([^"]*)" )re")));
    EXPECT_EQ(th[3].str(), version);
  }
}

// The tag of a .TP paragraph is the one line after it: a heading whose brackets open on that
// line and close on the next ("sqlite [-o" over "file] Write the ...") breaks there.
TEST(ManualPage, EveryTagIsWholeOnItsLine) {
  for (const std::string& page : manual_pages()) {
    std::istringstream lines(source_file(page.substr(source_dir().size() + 1)));
    std::string line;
    bool tag_next = false;
    while (std::getline(lines, line)) {
      if (tag_next) {
        SCOPED_TRACE(page + ": " + line);
        EXPECT_EQ(std::count(line.begin(), line.end(), '['),
                  std::count(line.begin(), line.end(), ']'));
      }
      tag_next = line == ".TP";
    }
  }
}

}  // namespace
