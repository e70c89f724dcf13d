// The usage stage: forms.sel and reports.sel against the columns of the column listing, and
// what becomes of forms.lod and reports.lod when their files are missing or cannot be made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/required_tools.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

std::string record(const std::string& owner, const std::string& column) {
  return "\"" + owner + "\",\"" + column + "\",\" \"\r\n";
}

// The selection cases below rely on these columns, and only these, being known.
TEST(ProgramUsage, FixtureColumns) {
  RunDir dir;
  build_directory(dir, {{"columns.dat", source_file("tests/fixtures/usage/columns.dat")}});
  ProgramRun run = run_program(dir, {"kelvor"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_of(run, "kelvor1.dat"),
            "\"CUSTID  \",\"INTEGER \",\"  4\",\" \"\r\n"
            "\"QTY     \",\"INTEGER \",\"  4\",\" \"\r\n"
            "\"Q       \",\"TEXT    \",\"  1\",\" \"\r\n"
            "\"A B     \",\"TEXT    \",\"  8\",\" \"\r\n"
            "\"ORDERNO \",\"INTEGER \",\"  4\",\" \"\r\n");
}

// Each listing goes in as forms.sel and as reports.sel; both load files must come out alike.
TEST(ProgramUsage, ExactMatching) {
  struct Case {
    const char* what;
    std::string listing;
    std::string records;
  };
  const Case cases[] = {
      {"no match", " CUSTFORM NOPE    \r\n", ""},
      {"one match", " CUSTFORM CUSTID  \r\n", record("CUSTFORM", "CUSTID  ")},
      {"two matches, in line order",
       " F1       QTY     \r\n F2       NOPE    \r\n F3       CUSTID  \r\n",
       record("F1      ", "QTY     ") + record("F3      ", "CUSTID  ")},
      {"a pair named twice is written twice", " F        QTY     \r\n F        QTY     \r\n",
       record("F       ", "QTY     ") + record("F       ", "QTY     ")},
      {"other letter case", " F        qty     \r\n F        Custid  \r\n", ""},
      {"shifted by a blank", " F         QTY    \r\n", ""},
      {"blanks inside a name", " F        A B     \r\n F        A  B    \r\n",
       record("F       ", "A B     ")},
      {"positions 0, 9 and past 17 are not read",
       "XF        QTY     more\r\n FFFFFFFF#ORDERNO #\r\n",
       record("F       ", "QTY     ") + record("FFFFFFFF", "ORDERNO ")},
      {"quotes and commas unescaped", " Q\"F,M    QTY     \r\n", record("Q\"F,M   ", "QTY     ")},
      {"10 characters with line feed", " CUSTFORM\r\n", ""},
      {"10 characters at the end", " CUSTFORMQ", ""},
      {"11 characters with line feed: the name is the line feed", " CUSTFORM \r\n", ""},
      {"11 characters at the end: a name of one character", " CUSTFORM Q", ""},
      {"17 characters with line feed", " CUSTFORM CUSTID\r\n", ""},
      {"17 characters at the end", " CUSTFORM CUSTID ", ""},
      {"18 characters with line feed: the name ends with it", " CUSTFORM CUSTID \r\n", ""},
      {"18 characters at the end", " CUSTFORM CUSTID  ", record("CUSTFORM", "CUSTID  ")},
      {"19 characters with line feed", " CUSTFORM CUSTID  \r\n", record("CUSTFORM", "CUSTID  ")},
      {"a line of 76 characters and more is two pieces",
       " F1       QTY     " + std::string(58, 'x') + " F2       CUSTID  \r\n",
       record("F1      ", "QTY     ") + record("F2      ", "CUSTID  ")},
      {"no line end on the last line", " F1       QTY     \r\n F2       Q       ",
       record("F1      ", "QTY     ") + record("F2      ", "Q       ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    DirListing before = {{"columns.dat", source_file("tests/fixtures/usage/columns.dat")},
                         {"forms.sel", c.listing},
                         {"reports.sel", c.listing}};
    build_directory(dir, before);
    ProgramRun run = run_program(dir, {"kelvor"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(file_of(run, "forms.lod"), c.records);
    EXPECT_EQ(file_of(run, "reports.lod"), c.records);
  }
}

// With no column in the column listing, a selection line whose column field is eight blanks is
// kept, and only that line: the list of columns holds only its empty mark, a head of eight
// blanks (the rule is stated at use_selection_line in usage/usage_stage.cc). A column field
// that is a line feed alone, which a reader that pads short names with blanks would turn into
// blanks, is not kept.
TEST(ProgramUsage, NoColumnsOnlyTheBlankNameMatches) {
  const std::string blank_column = " F                \r\n F        \r\n";
  struct Case {
    const char* what;
    std::string columns;
  };
  const Case cases[] = {
      {"empty listing", ""},
      {"heading only", "     Name     Type     Length         Table    Key     Expression\r\n"},
      {"table lines only", "                                      CUSTOMER  U\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    build_directory(dir, {{"columns.dat", c.columns}, {"forms.sel", blank_column}});
    ProgramRun run = run_program(dir, {"kelvor"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(file_of(run, "kelvor1.dat"), "");
    EXPECT_EQ(file_of(run, "forms.lod"), "\"F       \",\"        \",\" \"\r\n");
  }
}

TEST(ProgramUsage, ListingsAndLoadFilesThatDoNotOpen) {
  const DirListing sample = sample_inputs();
  const DirListing outputs = sample_outputs();
  struct Case {
    const char* what;
    std::vector<std::string> left_out;  // of the sample's files
    DirListing before;                  // besides the sample's files
    DirListing written;
    int status;
    std::string err;
  };
  const std::string old_bytes = "\"OLD     \",\"FILE    \",\" \"\r\n";
  const Case cases[] = {
      {"forms.sel missing: an earlier run's forms.lod is emptied",
       {"forms.sel"},
       {{"forms.lod", old_bytes}},
       {{"reports.lod", outputs.at("reports.lod")}, {"forms.lod", ""}},
       0,
       ""},
      {"reports.sel missing", {"reports.sel"}, {}, {{"forms.lod", outputs.at("forms.lod")}}, 0, ""},
      {"neither listing: no load file is made, an old one is emptied",
       {"forms.sel", "reports.sel"},
       {{"reports.lod", old_bytes}},
       {{"reports.lod", ""}},
       0,
       ""},
      {"forms.sel a directory: there, but not a listing",
       {"forms.sel"},
       {{"forms.sel/", ""}},
       {{"reports.lod", outputs.at("reports.lod")}},
       3,
       "./kelvor: forms.sel: Is a directory\n"},
      {"forms.lod a directory",
       {},
       {{"forms.lod/", ""}},
       {{"reports.lod", outputs.at("reports.lod")}},
       3,
       "./kelvor: forms.lod: Is a directory\n"},
      {"reports.lod a directory",
       {},
       {{"reports.lod/", ""}},
       {{"forms.lod", outputs.at("forms.lod")}},
       3,
       "./kelvor: reports.lod: Is a directory\n"},
      {"both load files directories",
       {},
       {{"forms.lod/", ""}, {"reports.lod/", ""}},
       {},
       3,
       "./kelvor: forms.lod: Is a directory\n./kelvor: reports.lod: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirListing before = sample;
    for (const std::string& name : c.left_out) {
      before.erase(name);
    }
    before.insert(c.before.begin(), c.before.end());
    RunDir dir;
    build_directory(dir, before);
    ProgramRun run = run_program(dir, {"./kelvor"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    DirListing expected = before;
    expected["kelvor1.dat"] = outputs.at("kelvor1.dat");
    expected["kelvor2.dat"] = outputs.at("kelvor2.dat");
    EXPECT_TRUE(same_files(run.files, with(expected, c.written)));
  }
}

// The load file of a selection listing that is not there is emptied when it is a regular file
// and none of the run's other files, so that no load file describes an earlier run; it is
// never made, and a link to another file of the run, a directory or a FIFO is left as it is.
TEST(ProgramUsage, LoadFileOfAMissingListingIsEmptied) {
  const std::string old_bytes = record("OLD     ", "FILE    ");
  DirListing without_forms = sample_inputs();
  without_forms.erase("forms.sel");
  const DirListing column_pass = {{"kelvor1.dat", golden("kelvor1.dat")},
                                  {"kelvor2.dat", golden("kelvor2.dat")},
                                  {"reports.lod", golden("reports.lod")}};
  struct Case {
    const char* what;
    DirListing before;  // besides the sample without forms.sel
    DirListing written;
  };
  const Case cases[] = {
      {"an earlier run's forms.lod", {{"forms.lod", old_bytes}}, {{"forms.lod", ""}}},
      {"an empty forms.lod", {{"forms.lod", ""}}, {}},
      {"no forms.lod: none is made", {}, {}},
      {"a dangling link: no file is made", {{"forms.lod@", "gone/forms.lod"}}, {}},
      {"a link to an old file: the file is emptied",
       {{"forms.lod@", "old.lod"}, {"old.lod", old_bytes}},
       {{"old.lod", ""}}},
      {"a link to the column load file: the run's records are kept",
       {{"forms.lod@", "kelvor1.dat"}},
       {}},
      {"a link to the column listing: the listing is kept", {{"forms.lod@", "columns.dat"}}, {}},
      {"a link to reports.sel: the listing is kept", {{"forms.lod@", "reports.sel"}}, {}},
      {"a directory", {{"forms.lod/", ""}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirListing before = with(without_forms, c.before);
    RunDir dir;
    build_directory(dir, before);
    ProgramRun run = run_program(dir, {"kelvor"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(same_files(run.files, with(with(before, column_pass), c.written)));
  }
}

// A directory whose forms.sel is gone and whose forms.lod an earlier run left, and what a run
// there writes besides.
DirListing with_an_old_forms_load_file() {
  DirListing files = with(sample_inputs(), {{"forms.lod", record("OLD     ", "FILE    ")}});
  files.erase("forms.sel");
  return files;
}
DirListing outputs_without_forms() {
  return {{"kelvor1.dat", golden("kelvor1.dat")},
          {"kelvor2.dat", golden("kelvor2.dat")},
          {"reports.lod", golden("reports.lod")}};
}

// One that another run holds, or that cannot be emptied, is a failure of the run: its old
// records do not describe this run.
TEST(ProgramUsage, LoadFileOfAMissingListingHeldByAnotherRun) {
  const DirListing before = with_an_old_forms_load_file();
  RunDir dir;
  build_directory(dir, before);
  int held = open((dir.path + "/forms.lod").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  ProgramRun run = run_program(dir, {"kelvor"});
  close(held);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "kelvor: forms.lod: locked by another run\n");
  EXPECT_TRUE(same_files(run.files, with(before, outputs_without_forms())));
}

TEST(ProgramUsage, ReadOnlyLoadFileOfAMissingListing) {
  const DirListing before = with_an_old_forms_load_file();
  RunDir dir;
  build_directory(dir, before);
  ASSERT_EQ(chmod((dir.path + "/forms.lod").c_str(), 0444), 0);
  ChildCommand command;
  command.argv = {"env"};
  // Root may write any file: run without that power.
  if (geteuid() == 0) {
    if (!require_tool("setpriv")) {
      return;
    }
    command.argv = {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
  }
  command.program = command.argv[0];
  command.argv.push_back(program_path());
  command.directory = dir.path;
  command.new_session = true;
  ChildRun run = run_child(command, std::chrono::seconds(30));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, program_path() + ": forms.lod: Permission denied\n");
  EXPECT_TRUE(same_files(list_directory(dir), with(before, outputs_without_forms())));
}

// A FIFO in the place of the load file is not opened, so that the run never waits for a
// reader of it.
TEST(ProgramUsage, FifoAsTheLoadFileOfAMissingListingIsLeftAlone) {
  DirListing before = sample_inputs();
  before.erase("forms.sel");
  RunDir dir;
  build_directory(dir, before);
  ASSERT_EQ(mkfifo((dir.path + "/forms.lod").c_str(), 0600), 0);
  // Run by itself: reading the directory afterwards would wait on the FIFO.
  ChildCommand command;
  command.program = program_path();
  command.argv = {"kelvor"};
  command.directory = dir.path;
  command.new_session = true;
  ChildRun run = run_child(command, std::chrono::seconds(20));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path + "/forms.lod"));
}

}  // namespace
