// The usage stage: forms.sel and reports.sel against the columns of the column listing, and
// what becomes of forms.lod and reports.lod when their files are missing or cannot be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_program.h"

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
      {"forms.sel missing",
       {"forms.sel"},
       {{"forms.lod", old_bytes}},
       {{"reports.lod", outputs.at("reports.lod")}},
       0,
       ""},
      {"reports.sel missing", {"reports.sel"}, {}, {{"forms.lod", outputs.at("forms.lod")}}, 0, ""},
      {"neither listing", {"forms.sel", "reports.sel"}, {{"reports.lod", old_bytes}}, {}, 0, ""},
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
    expected.insert(c.written.begin(), c.written.end());
    EXPECT_TRUE(same_files(run.files, expected));
  }
}

}  // namespace
