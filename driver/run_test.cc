#include "driver/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "driver/screens.h"
#include "testing/box_text.h"
#include "testing/scratch_dir.h"

namespace {

// The screen as 25 rows of text with box-drawing characters, trailing blanks left out.
std::vector<std::string> screen_of(const Console& console) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) {
    std::string text(console_row(console, row));
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

std::vector<std::string> screen(std::vector<std::string> rows) {
  for (std::string& row : rows) {
    row = cp437(row);
  }
  rows.resize(25);
  return rows;
}

void copy_sample() {
  std::filesystem::path examples = std::filesystem::path(source_dir()) / "examples";
  for (const char* name : {"columns.dat", "forms.sel", "reports.sel"}) {
    std::filesystem::copy_file(examples / name, name);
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

TEST(Screens, Frame) {
  Console console;
  console_print(console, "left from before");
  draw_frame(console, "columns.dat", "a-name-of-twenty-ch", "T");
  EXPECT_EQ(screen_of(console),
            screen({
                "",
                " ══════════════════════════════════════════════════════════════════════════════",
                " COLUMN     TYPE      LENGTH       TABLES        KEY",
                "                               ┌──────────────┐",
                "",
                "",
                "",
                "",
                "                                                             FILES",
                "                                                   ┌─────────────────────────┐",
                "                                                   │ INPUT: columns.dat      │",
                "                                                   │COLUMN: a-name-of-twenty-│h",
                "                                                   │ TABLE: T                │",
                "                                                   │  FORM:                  │",
                "                                                   │REPORT:                  │",
                "                                                   └─────────────────────────┘",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                " ──────────────────────────────────────────────────────────────────────────────",
                "                              KELVOR by Vallakin",
            }));
  EXPECT_EQ(console.screen_clears, 1u);
}

TEST(Screens, NameLongerThanARowWrapsToTheNextRow) {
  Console console;
  draw_frame(console, std::string(30, 'i'), "c", "t");
  EXPECT_EQ(screen_of(console)[10],
            cp437("                                                   │ INPUT: "
                  "iiiiiiiiiiiiiiiii│ii"));
  EXPECT_EQ(
      screen_of(console)[11],
      cp437("iiiiiiiiii                                         │COLUMN: c                │"));
}

const std::vector<std::string> closing_screen = screen({
    "",
    "",
    "                ┌────────────────────────────────────────────────┐",
    "                │                                                │",
    "                │                     KELVOR                     │",
    "                │                 DATA DICTIONARY                │",
    "                │                                                │",
    "                │                                                │",
    "                │               ASCII Files Created              │",
    "                │                                                │",
    "                └────────────────────────────────────────────────┘",
    "",
    "                ╔════════════════════════════════════════════════╗",
    "                ║                                                ║",
    "                ║                                                ║",
    "                ║               Returning to R:BASE              ║",
    "                ║                                                ║",
    "                ║                                                ║",
    "                ║        Run ornel2.cmd when you get back...     ║",
    "                ║                                                ║",
    "                ╚════════════════════════════════════════════════╝",
});

TEST(Screens, ClosingScreen) {
  Console console;
  draw_frame(console, "a", "b", "c");
  draw_closing_screen(console);
  EXPECT_EQ(screen_of(console), closing_screen);
  EXPECT_EQ(console.cursor_column, 61);
  EXPECT_EQ(console.cursor_row, 19);
}

TEST(Run, SampleScreenAsTheClosingScreenStarts) {
  ScratchDir dir;
  copy_sample();
  Console console;
  std::string diagnostics;
  EXPECT_EQ(run_until_closing_screen("kelvor", {}, console, diagnostics), exit_success);
  EXPECT_EQ(diagnostics, "");
  EXPECT_EQ(screen_of(console),
            screen({
                " PAYROLL  .TODAY",
                " ══════════════════════════════════════════════════════════════════════════════",
                "",
                "                               ┌──────────────┐",
                "                               │  BONUS       │",
                "                               └──────────────┘",
                "",
                "",
                "                                                             FILES",
                "                                                   ┌─────────────────────────┐",
                "                                                   │ INPUT: columns.dat  70  │",
                "                                                   │COLUMN: kelvor1.dat  40  │",
                "                                                   │ TABLE: kelvor2.dat  64  │",
                "                                                   │  FORM: forms.lod    29  │",
                "                                                   │REPORT: reports.lod  28  │",
                "                                                   └─────────────────────────┘",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                " ──────────────────────────────────────────────────────────────────────────────",
                "                              KELVOR by Vallakin",
            }));
  // The table box's tables were drawn in high intensity, everything after in low.
  EXPECT_EQ(console.attribute, 0x07);
  EXPECT_EQ(console.left, 1);
  EXPECT_EQ(console.bottom, 25);
}

TEST(Run, EmptyListingShowsNoCounters) {
  ScratchDir dir;
  write_file("in", "");
  Console console;
  std::string diagnostics;
  std::vector<std::string_view> arguments = {"in", "out1", "out2"};
  EXPECT_EQ(run_until_closing_screen("kelvor", arguments, console, diagnostics), exit_success);
  for (int row = 11; row <= 15; ++row) {
    EXPECT_EQ(console_row(console, row).substr(73, 4), "    ") << row;
  }
  EXPECT_EQ(read_file("out1"), "");
  EXPECT_EQ(read_file("out2"), "");
}

TEST(Run, FailuresDuringTheRunAreReported) {
  ScratchDir dir;
  copy_sample();
  std::filesystem::create_directory("forms.lod");
  struct Case {
    std::vector<std::string_view> arguments;
    std::string diagnostics;
  };
  const Case cases[] = {
      {{"columns.dat", "/dev/full", "t"},
       "./kelvor: /dev/full: No space left on device\n"
       "./kelvor: forms.lod: Is a directory\n"},
      {{"columns.dat", "c", "/dev/full"},
       "./kelvor: /dev/full: No space left on device\n"
       "./kelvor: forms.lod: Is a directory\n"},
  };
  for (const Case& c : cases) {
    Console console;
    std::string diagnostics;
    EXPECT_EQ(run_until_closing_screen("./kelvor", c.arguments, console, diagnostics),
              exit_file_failure);
    EXPECT_EQ(diagnostics, c.diagnostics);
    EXPECT_EQ(read_file("reports.lod").size(), 28u * 27u);  // the report pass still ran
  }
}

TEST(Run, FileSetThatDoesNotOpenDrawsNothing) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string_view> arguments;
    std::string diagnostics;
    int status;
  };
  const Case cases[] = {
      {{}, "kelvor: Default files not found.", exit_default_files_not_found},
      {{"missing", "b", "c"}, "      kelvor: Files not found: missing b c", exit_files_not_found},
  };
  for (const Case& c : cases) {
    Console console;
    std::string diagnostics;
    EXPECT_EQ(run_until_closing_screen("kelvor", c.arguments, console, diagnostics), c.status);
    EXPECT_EQ(diagnostics, c.diagnostics);
    EXPECT_EQ(console.screen_clears, 0u);
    EXPECT_EQ(screen_of(console), std::vector<std::string>(25));
  }
}

}  // namespace
