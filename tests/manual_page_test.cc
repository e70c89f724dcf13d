// The manual page as its readers get it: it renders without a single warning in both man page
// formatters, and it gives the same exit statuses as the program's own help text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "driver/command_line.h"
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

bool installed(const std::string& program) {
  return run_tool({"sh", "-c", "command -v \"$0\" >/dev/null", program}).status == 0;
}

TEST(ManualPage, RendersWithoutAWarning) {
  const std::string page = source_dir() + "/" + manual_page;
  const std::vector<std::string> linters[] = {
      {"groff", "-man", "-ww", "-z", page},
      {"mandoc", "-Tlint", page},
  };
  for (const std::vector<std::string>& linter : linters) {
    SCOPED_TRACE(linter[0]);
    // A formatter that is missing fails in CI, where it must be installed, and is skipped
    // elsewhere.
    if (!installed(linter[0])) {
      if (std::getenv("CI") != nullptr) {
        ADD_FAILURE() << linter[0] << " is not installed, and CI is set: it must run there";
      } else {
        std::cout << "[  SKIPPED ] " << linter[0] << " is not installed: not checked\n";
      }
      continue;
    }
    ChildRun run = run_tool(linter);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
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

}  // namespace
