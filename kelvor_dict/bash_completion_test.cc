// The bash completions of kelvor and kelvor-dict (completions/): what they offer matches what
// the programs take, and kelvor-dict's works in a real interactive bash, found where
// bash-completion looks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/required_tools.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/tmux_session.h"

namespace {

// A set, so the comparisons ignore the order of the lines and any repetition.
std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.insert(line);
  }
  return lines;
}

// What the completion function offers for the words, the last one being completed.
std::set<std::string> offered(const RunDir& dir, const std::string& program,
                              const std::vector<std::string>& words) {
  // The script does what bash does on Tab: it sets COMP_WORDS and the index of the last word in
  // COMP_CWORD, calls the completion function, then prints COMPREPLY one entry to a line. Quoting
  // keeps an empty last word as an element, so {"kelvor-dict", ""} completes word 1.
  std::string script =
      "source " + shell_quote(source_dir() + "/completions/" + program) + "\nCOMP_WORDS=(";
  for (const std::string& word : words) {
    script += shell_quote(word) + " ";
  }
  script += ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" +
            std::string(program == "kelvor" ? "_kelvor" : "_kelvor_dict") +
            " 2>/dev/null\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // Without startup files, the result does not depend on the settings of whoever runs the test.
  ChildRun run = run_in(dir, "bash", {"bash", "--norc", "--noprofile", "-c", script});
  EXPECT_EQ(run.status, 0) << run.err;
  std::set<std::string> words_offered = lines_of(run.out);
  // With an empty COMPREPLY, printf still applies its format once and prints a blank line.
  // Dropping it turns "nothing offered" into an empty set.
  words_offered.erase("");
  return words_offered;
}

ChildRun dict(const RunDir& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "kelvor-dict");
  return run_in(dir, KELVOR_DICT_BINARY, std::move(arguments));
}

// The commands of `kelvor-dict --help`, and the options of a command's --help.
std::set<std::string> commands_in_help(const std::string& help) {
  std::set<std::string> commands;
  std::istringstream in(help.substr(help.find("Subcommands:")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.starts_with("  ")) {
    // The name runs from the third character to the next space: in "  lint   ..." that space is at
    // 6, so 6 - 2 = 4 characters are taken. The first line without the indentation ends the list.
    commands.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  return commands;
}

std::set<std::string> options_in_help(const std::string& help) {
  std::set<std::string> options;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("  -")) {
      continue;
    }
    std::string names = line.substr(2, line.find_first_of(" :", 2) - 2);
    // For "-o,--output" the commas are found at 2 and, by the min, at the end, 11. The pieces are
    // "-o" and "--output", and `at` becomes 12, which ends the loop.
    for (std::size_t at = 0; at <= names.size();) {
      std::size_t comma = std::min(names.find(',', at), names.size());
      options.insert(names.substr(at, comma - at));
      at = comma + 1;
    }
  }
  return options;
}

TEST(BashCompletion, KelvorDictOffersWhatItTakes) {
  RunDir dir;
  for (const auto& [name, bytes] : sample_outputs()) {
    put_file(dir, "run/" + name, bytes);
  }
  // The `diff` case below completes "o" to this directory.
  make_directory(dir, "old");
  ChildRun help = dict(dir, {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  std::set<std::string> commands = commands_in_help(help.out);
  // Pins the number of commands, so that a help text parsed wrongly stops the test before the loop
  // over commands can pass on too few of them.
  ASSERT_EQ(commands.size(), 8u) << help.out;
  EXPECT_EQ(offered(dir, "kelvor-dict", {"kelvor-dict", ""}), commands);
  EXPECT_EQ(offered(dir, "kelvor-dict", {"kelvor-dict", "-C", "run", "wh"}),
            std::set<std::string>{"where-used"});
  for (const std::string& command : commands) {
    ChildRun command_help = dict(dir, {command, "--help"});
    std::set<std::string> options = options_in_help(command_help.out);
    // Without a lower bound, a help text in which no option was recognised could match a
    // completion that offers nothing.
    EXPECT_GE(options.size(), 11u) << command_help.out;
    EXPECT_EQ(offered(dir, "kelvor-dict", {"kelvor-dict", command, "-"}), options) << command;
  }
  struct Case {
    std::vector<std::string> words;
    std::set<std::string> offered;
  };
  // These cover fixed option values, column names read from the load files of the directory given
  // by -C, placed before or after the command, and plain directory and file names.
  const Case cases[] = {
      {{"kelvor-dict", "lint", "--format", ""}, {"text", "json", "sarif"}},
      {{"kelvor-dict", "lint", "--fail-on", "w"}, {"warning"}},
      {{"kelvor-dict", "--progress", "a"}, {"auto", "always"}},
      {{"kelvor-dict", "-C", "run", "where-used", "CUST"}, {"CUSTID", "CUSTNAME"}},
      {{"kelvor-dict", "where-used", "-C", "run", "INVT"}, {"INVTOTAL"}},
      {{"kelvor-dict", "-C", "r"}, {"run"}},
      {{"kelvor-dict", "diff", "o"}, {"old"}},
      {{"kelvor-dict", "--columns", "run/kelvor1"}, {"run/kelvor1.dat"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(offered(dir, "kelvor-dict", c.words), c.offered) << c.words.back();
  }
}

TEST(BashCompletion, KelvorOffersItsQuestionsAndFiles) {
  RunDir dir;
  // Its content does not matter here: only the file's name is completed.
  put_file(dir, "columns.dat", "");
  EXPECT_EQ(offered(dir, "kelvor", {"kelvor", "-"}),
            (std::set<std::string>{"--help", "-h", "--version", "-V"}));
  EXPECT_EQ(offered(dir, "kelvor", {"kelvor", "col"}), std::set<std::string>{"columns.dat"});
  // columns.dat would fit the empty word, so an empty result shows that the fourth name is
  // refused, not that no file was found.
  EXPECT_EQ(offered(dir, "kelvor", {"kelvor", "columns.dat", "x", "y", ""}),
            std::set<std::string>{})
      << "three names at most";
}

// Typed in an interactive bash whose bash-completion finds the completion where it is
// installed (share/bash-completion/completions under a data directory): `kelvor-dict wh`, Tab.
TEST(BashCompletion, InAnInteractiveBash) {
  const std::string loader = "/usr/share/bash-completion/bash_completion";
  if (!require_tool("tmux") ||
      !require(std::filesystem::exists(loader),
               "bash-completion is not installed (Debian package bash-completion)")) {
    return;
  }
  RunDir dir;
  for (const auto& [name, bytes] : sample_outputs()) {
    put_file(dir, name, bytes);
  }
  put_file(dir, "share/bash-completion/completions/kelvor-dict",
           source_file("completions/kelvor-dict"));
  // This directory goes first in PATH, so the `kelvor-dict` typed below is the binary under test.
  std::string bin = std::filesystem::path(KELVOR_DICT_BINARY).parent_path().string();
  // The prompt and the line being edited go to standard error, which the session sends to a
  // file: the shell takes the terminal back for them.
  put_file(dir, "rc",
           "PATH=" + shell_quote(bin) + ":$PATH\nXDG_DATA_DIRS=" + shell_quote(dir.path) +
               "/share\nHISTFILE=/dev/null\n. " + loader + "\nexec 2>/dev/tty\nPS1='$ '\n");
  TmuxSession session(dir.path, "bash --rcfile rc -i", 80, 12);
  // A row as it shows, its trailing blanks cut.
  auto screen_has = [&](const std::string& text) {
    // The shell draws in its own time, so the screen is polled. Requiring the row's end or a blank
    // after the text keeps a longer word from passing for the expected one.
    return wait_until([&] {
      for (const std::string& row : tmux_capture(session, 0, 11)) {
        if (row == text || row.starts_with(text + " ")) {
          return true;
        }
      }
      return false;
    });
  };
  // Keys are sent only once the prompt shows, when the rc file has been read.
  ASSERT_TRUE(screen_has("$"));
  tmux_send_keys(session, "kelvor-dict wh");
  tmux_send_keys(session, "Tab");
  // Waiting here also makes sure that the completed word and the blank after it are in place
  // before INVT is typed.
  EXPECT_TRUE(screen_has("$ kelvor-dict where-used")) << tmux_capture(session, 0, 11)[0];
  tmux_send_keys(session, "INVT");
  tmux_send_keys(session, "Tab");
  EXPECT_TRUE(screen_has("$ kelvor-dict where-used INVTOTAL")) << tmux_capture(session, 0, 11)[0];
  tmux_send_keys(session, "Enter");
  EXPECT_TRUE(screen_has("  computed  AMTDUE"));
  // A bare `exit` passes on the status of the last command, so the 0 expected at the end also
  // covers the where-used run.
  tmux_send_keys(session, "exit");
  tmux_send_keys(session, "Enter");
  EXPECT_EQ(tmux_wait_for_end(session), 0);
}

}  // namespace
