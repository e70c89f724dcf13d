// Tests of the usage stage: matching, records, the screen of both passes, and files that do not
// open.
#include "usage/usage_stage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "dictionary/started_columns.h"
#include "files/run_files.h"
#include "parallel/pipeline.h"
#include "testing/scratch_dir.h"
#include "testing/state_readers.h"
#include "usage/usage_screen.h"

namespace {

// Builds one 18-character listing line plus its line feed: a blank, the owner in characters 2 to
// 9, a blank, the column name in characters 11 to 18. The resizes pad short values and also cut
// long ones, so an overlong owner cannot shift the column field.
std::string selection(const std::string& owner, const std::string& column) {
  std::string line = " " + owner;
  line.resize(10, ' ');
  line += column;
  line.resize(18, ' ');
  return line + "\n";
}

// `usage` holds references to the console, columns and files beside it, so a test uses the Stage
// where it was built; a copy's `usage` would still work on the original's members.
struct Stage {
  ScratchDir dir;
  Console console;
  StartedColumns column_names;
  RunFiles files;
  UsageStage usage{console, column_names, files};
  Pipeline pipeline;

  // The names must be in the list before the stage runs, because lookups match all eight
  // characters. Each name is filled with blanks first since `copy` writes only the characters it
  // has, so "QTY" would be stored as "QTY" and five blanks.
  explicit Stage(std::vector<std::string> columns = {"CUSTID  ", "QTY     ", "ORDERNO "}) {
    for (const std::string& column : columns) {
      ColumnName name;
      name.fill(' ');
      column.copy(name.data(), name.size());
      names_add(column_names, name);
    }
  }
  // Column and row count from 1, as in the console calls; only the column needs shifting for
  // `substr`.
  std::string screen(int column, int row, int width) {
    return std::string(console_row(console, row).substr(column - 1, width));
  }
};

TEST(UsageStage, ExactMatching) {
  struct Case {
    const char* what;
    std::string piece;
    std::string record;  // empty: no match
  };
  // The short lines walk the length down across the end of the column field. At 18 characters the
  // name is complete only if no line feed is among them: "CUSTID", a blank and a line feed fill
  // the field but differ from the stored name in its last character.
  const Case cases[] = {
      {"full line", selection("CUSTFORM", "CUSTID"), "\"CUSTFORM\",\"CUSTID  \",\" \"\r\n"},
      {"positions past the column are not read", " F        QTY     more\n",
       "\"F       \",\"QTY     \",\" \"\r\n"},
      {"other letter case", selection("CUSTFORM", "custid"), ""},
      {"other blanks", " CUSTFORM  CUSTID \n", ""},
      {"a blank column field, with columns named", selection("CUSTFORM", ""), ""},
      {"18 characters without a line feed", " CUSTFORM CUSTID  ",
       "\"CUSTFORM\",\"CUSTID  \",\" \"\r\n"},
      {"18 characters: the name ends with the line feed", " CUSTFORM CUSTID \n", ""},
      {"17 characters: a short name", " CUSTFORM CUSTID\n", ""},
      {"11 characters: the name is the line feed", " CUSTFORM \n", ""},
      {"10 characters: only echoed", " CUSTFORM\n", ""},
      {"names stay untrimmed", " Q\"F,M    QTY     \n", "\"Q\"F,M   \",\"QTY     \",\" \"\r\n"},
  };
  for (const Case& c : cases) {
    Stage stage;
    write_file("forms.sel", c.piece);
    run_usage_stage(stage.usage, stage.pipeline);
    EXPECT_EQ(read_file("forms.lod"), c.record) << c.what;
    EXPECT_TRUE(stage.files.failures.empty());
  }
}

TEST(UsageStage, EveryMatchingLineIsWrittenAndCounted) {
  struct Case {
    int matches;
    std::string count_shown;
    std::string last_column;
  };
  // The two-character count also checks the cell after the digit. With no match the count stays
  // blank instead of showing 0.
  for (Case c : {Case{0, "  ", "        "}, Case{1, "1 ", "QTY     "}, Case{2, "2 ", "CUSTID  "}}) {
    Stage stage;
    std::string listing = selection("F", "NOTACOL");
    std::string expected;
    const char* columns[] = {"QTY", "CUSTID"};
    for (int i = 0; i < c.matches; ++i) {
      // A line that does not match follows each match, so the name left on the screen must come
      // from the last match and not from the last line read.
      listing += selection("F" + std::to_string(i), columns[i]) + selection("F", "nomatch");
      std::string column = std::string(columns[i]);
      column.resize(8, ' ');
      expected += "\"F" + std::to_string(i) + "      \",\"" + column + "\",\" \"\r\n";
    }
    write_file("forms.sel", listing);
    run_usage_stage(stage.usage, stage.pipeline);
    EXPECT_EQ(read_file("forms.lod"), expected) << c.matches;
    EXPECT_EQ(stage.screen(74, 14, 2), c.count_shown) << c.matches;
    EXPECT_EQ(stage.screen(35, 5, 8), c.last_column) << c.matches;
    EXPECT_EQ(stage.usage.passes, 1);
  }
}

// A usage count of 10,000,000 and more ends at column 80 too, started further left.
TEST(UsageStage, CountsOfTenMillionAndMoreStayInTheirRow) {
  for (long long matches : {9'999'999LL, 10'000'000LL, 12'345'678'901LL}) {
    Stage stage;
    UsageScreen screen;
    screen.count_row = 14;
    screen.matches = matches;
    // Drawn directly from a filled-in UsageScreen, as reaching these counts through a listing
    // would take millions of lines.
    show_usage_screen(stage.console, screen);
    std::string shown = std::to_string(matches);
    // Seven digits fit from column 74 to 80. Eight digits give 81 - 8 = 73, and the eleven of
    // 12,345,678,901 give 70.
    int column = std::min(74, 81 - static_cast<int>(shown.size()));
    EXPECT_EQ(stage.screen(column, 14, 81 - column), shown);
    // A number running past column 80 could spill into the next row, so that row must stay blank.
    EXPECT_EQ(stage.screen(1, 15, 80), std::string(80, ' '));
  }
}

// An empty column list holds only its head of eight blanks: the line whose column field is eight
// blanks is kept, the one that names a column is not.
TEST(UsageStage, EmptyColumnListMatchesOnlyBlankName) {
  // The empty vector is passed explicitly because a plain `Stage stage` would take the three
  // default columns.
  Stage stage(std::vector<std::string>{});
  write_file("forms.sel", selection("F", "CUSTID") + selection("F", ""));
  run_usage_stage(stage.usage, stage.pipeline);
  EXPECT_EQ(read_file("forms.lod"), "\"F       \",\"        \",\" \"\r\n");
}

TEST(UsageStage, ScreenOfBothPasses) {
  Stage stage;
  // Leftovers are laid out first, so the checks can tell what the stage erases from what it leaves
  // standing.
  console_goto(stage.console, 1, 3);
  console_print(stage.console, "COLUMN     TYPE      LENGTH       TABLES        KEY");
  console_goto(stage.console, 1, 4);
  console_print(stage.console, "%s", std::string(49, 'x') + "K");
  console_window(stage.console, 32, 5, 47, 20);
  // The window is 16 by 16 cells; the text stops one short of 256, leaving the bottom right corner
  // unfilled.
  console_print(stage.console, "%s", std::string(16 * 16 - 1, 't'));
  console_window(stage.console, 1, 1, 80, 25);
  write_file("forms.sel", selection("CUSTFORM", "CUSTID") + selection("ORDFORM", "QTY"));
  write_file("reports.sel", selection("INVOICE", "ORDERNO") + "last\n");
  run_usage_stage(stage.usage, stage.pipeline);

  // The short last line has no column field, yet it is still echoed, and nothing of the longer
  // lines before it remains.
  EXPECT_EQ(stage.screen(1, 1, 80), "last" + std::string(76, ' '));
  EXPECT_EQ(stage.screen(1, 3, 80), std::string(80, ' '));
  // Columns 1 to 26 are blanked, the box top covers 32 to 47, and the old text survives on both
  // sides of it, up to the K in column 50.
  EXPECT_EQ(stage.screen(1, 4, 50), std::string(26, ' ') + std::string(5, 'x') +
                                        "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                                        "\xC4\xC4\xBF" +
                                        "xx" + "K");
  EXPECT_EQ(stage.screen(32, 5, 16), "\xB3  ORDERNO     \xB3");
  EXPECT_EQ(stage.screen(32, 6, 16),
            "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  // The box ends at row 6, but the old window's remaining rows are cleared too.
  for (int row = 7; row <= 20; ++row) {
    EXPECT_EQ(stage.screen(32, row, 16), std::string(16, ' ')) << row;
  }
  EXPECT_EQ(stage.screen(61, 14, 15), "forms.lod    2 ");
  EXPECT_EQ(stage.screen(61, 15, 15), "reports.lod  1 ");
  EXPECT_EQ(stage.usage.passes, 2);
  EXPECT_EQ(read_file("reports.lod"), "\"INVOICE \",\"ORDERNO \",\" \"\r\n");
}

TEST(UsageStage, WithoutFormsTheReportPassIsFirst) {
  Stage stage;
  write_file("reports.sel", selection("INVOICE", "QTY"));
  run_usage_stage(stage.usage, stage.pipeline);
  EXPECT_FALSE(file_exists("forms.lod"));
  // The row follows the number of passes run, not the kind of pass, so the reports take row 14
  // here.
  EXPECT_EQ(stage.screen(61, 14, 15), "reports.lod  1 ");
  EXPECT_EQ(stage.screen(61, 15, 15), std::string(15, ' '));
  EXPECT_EQ(stage.screen(32, 4, 1), "\xDA");
  EXPECT_TRUE(stage.files.failures.empty());
}

TEST(UsageStage, FormsLoadFileThatCannotBeCreated) {
  Stage stage;
  write_file("forms.sel", selection("F", "QTY"));
  // A directory of that name makes opening the file for writing fail with EISDIR.
  std::filesystem::create_directory("forms.lod");
  write_file("reports.sel", selection("R", "QTY"));
  run_usage_stage(stage.usage, stage.pipeline);
  EXPECT_EQ(read_file("reports.lod"), "\"R       \",\"QTY     \",\" \"\r\n");
  EXPECT_EQ(stage.screen(61, 14, 15), "reports.lod  1 ");
  // ASSERT stops the test here, since indexing an empty vector below would be undefined.
  ASSERT_EQ(stage.files.failures.size(), 1u);
  EXPECT_EQ(stage.files.failures[0].name, "forms.lod");
  EXPECT_EQ(stage.files.failures[0].error, EISDIR);
}

TEST(UsageStage, NeitherListingChangesNothing) {
  Stage stage;
  console_goto(stage.console, 1, 3);
  console_print(stage.console, "heading");
  // A full copy taken before the run, so that even a moved cursor would show.
  Console before = stage.console;
  run_usage_stage(stage.usage, stage.pipeline);
  EXPECT_EQ(stage.console.glyphs, before.glyphs);
  EXPECT_EQ(stage.console.cursor_column, before.cursor_column);
  EXPECT_FALSE(file_exists("forms.lod"));
  EXPECT_FALSE(file_exists("reports.lod"));
  EXPECT_EQ(stage.usage.passes, 0);
}

TEST(UsageStage, FullDiskIsNoted) {
  Stage stage;
  write_file("forms.sel", selection("F", "QTY"));
  // On Linux, /dev/full opens normally but fails writes with ENOSPC, so this error comes after the
  // load file was opened, unlike the directory case.
  std::filesystem::create_symlink("/dev/full", "forms.lod");
  run_usage_stage(stage.usage, stage.pipeline);
  ASSERT_EQ(stage.files.failures.size(), 1u);
  EXPECT_EQ(stage.files.failures[0].name, "forms.lod");
  EXPECT_EQ(stage.files.failures[0].error, ENOSPC);
}

}  // namespace
