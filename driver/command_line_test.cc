// Tests of which argument lists are answered, of the answers, and of the file set chosen.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace {

// The option of a command line of fewer than three arguments is its first argument that
// begins with "-", wherever it stands; three or more arguments are file names.
TEST(CommandLine, TheOptionOfACommandLine) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::optional<std::string_view> option;
    std::optional<std::string> text;
  };
  const std::string help(help_text());
  const Case cases[] = {
      {{"--help"}, "--help", help},
      {{"-h"}, "-h", help},
      {{"--version"}, "--version", version_text()},
      {{"-V"}, "-V", version_text()},
      {{"--help", "extra"}, "--help", help},
      {{"-h", "-V"}, "-h", help},
      {{"columns.dat", "--version"}, "--version", version_text()},
      {{"-", "-V"}, "-V", version_text()},
      {{"-x"}, "-x", std::nullopt},
      {{"--HELP"}, "--HELP", std::nullopt},
      {{"-help"}, "-help", std::nullopt},
      {{"-v"}, "-v", std::nullopt},
      {{"--version=1"}, "--version=1", std::nullopt},
      {{"--help "}, "--help ", std::nullopt},
      {{"-q", "--help"}, "-q", std::nullopt},
      {{"other.dat", "--bogus"}, "--bogus", std::nullopt},
      {{}, std::nullopt, std::nullopt},
      {{""}, std::nullopt, std::nullopt},
      {{"-"}, std::nullopt, std::nullopt},
      {{"--"}, std::nullopt, std::nullopt},
      {{"--", "--help"}, std::nullopt, std::nullopt},
      {{"columns.dat", "kelvor1.dat"}, std::nullopt, std::nullopt},
      {{"--help", "c.dat", "t.dat"}, std::nullopt, std::nullopt},
      {{"--bogus", "c.dat", "t.dat", "more"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view argument : c.arguments) {
      shown += "[" + std::string(argument) + "]";
    }
    SCOPED_TRACE(shown);
    EXPECT_EQ(option_of(c.arguments), c.option);
    EXPECT_EQ(informational_text(c.arguments), c.text);
  }
}

// The version is the one of the project's line in the top CMakeLists.txt.
TEST(CommandLine, VersionComesFromTheProject) {
  std::ifstream in(source_dir() + "/CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch match;
  std::string cmake = text.str();
  ASSERT_TRUE(std::regex_search(cmake, match, std::regex(R"(project\(kelvor VERSION (\S+))")));
  EXPECT_EQ(version_text(), "kelvor " + match[1].str() + "\n");
}

// Every line fits a terminal of 80 columns, and the text ends with its line feed.
TEST(CommandLine, HelpTextFitsAnOrdinaryTerminal) {
  std::string_view text = help_text();
  ASSERT_TRUE(text.ends_with('\n'));
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
  }
}

TEST(FileSet, FromArguments) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view input, column_file, table_file;
    bool from_command_line;
  };
  const Case cases[] = {
      {{}, "columns.dat", "kelvor1.dat", "kelvor2.dat", false},
      {{"a"}, "columns.dat", "kelvor1.dat", "kelvor2.dat", false},
      {{"a", "b"}, "columns.dat", "kelvor1.dat", "kelvor2.dat", false},
      {{"a", "b", "c"}, "a", "b", "c", true},
      {{"A/x.DAT", "b", "c", "d", "e"}, "A/x.DAT", "b", "c", true},
  };
  for (const Case& c : cases) {
    FileSet set = choose_file_set(c.arguments);
    EXPECT_EQ(set.input, c.input);
    EXPECT_EQ(set.column_file, c.column_file);
    EXPECT_EQ(set.table_file, c.table_file);
    EXPECT_EQ(set.from_command_line, c.from_command_line);
  }
}

}  // namespace
