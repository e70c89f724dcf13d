// The command line: which files a run reads and writes, and what it does when one of them
// cannot be opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_program.h"

namespace {

// `base` with the entries of `changes` put over it.
DirListing with(DirListing base, const DirListing& changes) {
  for (const auto& [name, bytes] : changes) {
    base[name] = bytes;
  }
  return base;
}

std::string golden(const std::string& name) {
  return sample_outputs().at(name);
}

TEST(ProgramArguments, ChooseTheFileSet) {
  const DirListing usage_outputs = {{"forms.lod", golden("forms.lod")},
                                    {"reports.lod", golden("reports.lod")}};
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    DirListing before;  // besides the sample
    DirListing written;
  };
  const Case cases[] = {
      {"no arguments", {"kelvor"}, {}, sample_outputs()},
      {"one argument is ignored", {"kelvor", "other.dat"}, {}, sample_outputs()},
      {"two arguments are ignored",
       {"kelvor", "other.dat", "kelvor1.dat"},
       {{"other.dat", "     X        TEXT       8            T\r\n"}},
       sample_outputs()},
      {"three arguments, with directory parts and letter case kept",
       {"kelvor", "Sub/Cols.DAT", "Out/Col.Lod", "TAB.dat"},
       {{"Sub/", ""},
        {"Sub/Cols.DAT", sample_inputs().at("columns.dat")},
        {"Out/", ""},
        {"kelvor1.dat", "left alone\r\n"}},
       with(usage_outputs,
            {{"Out/Col.Lod", golden("kelvor1.dat")}, {"TAB.dat", golden("kelvor2.dat")}})},
      {"four and more: the first three are used",
       {"kelvor", "columns.dat", "one", "two", "three", "four"},
       {{"three", "left alone\r\n"}},
       with(usage_outputs, {{"one", golden("kelvor1.dat")}, {"two", golden("kelvor2.dat")}})},
      {"load files that exist are replaced",
       {"kelvor", "columns.dat", "one", "two"},
       {{"one", std::string(5000, 'x')}, {"two", "\r\n"}},
       with(usage_outputs, {{"one", golden("kelvor1.dat")}, {"two", golden("kelvor2.dat")}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirListing before = with(sample_inputs(), c.before);
    RunDir dir;
    build_directory(dir, before);
    ProgramRun run = run_program(dir, c.argv);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(same_files(run.files, with(before, c.written)));
  }
}

// Whichever file fails, nothing is drawn or written to standard output, the usage stage does
// not run, and the files after the failing one are neither created nor emptied.
TEST(ProgramArguments, FileSetThatDoesNotOpen) {
  const std::string listing = sample_inputs().at("columns.dat");
  const DirListing selections = {{"forms.sel", sample_inputs().at("forms.sel")},
                                 {"reports.sel", sample_inputs().at("reports.sel")}};
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    DirListing before;  // besides the two selection listings
    DirListing changed;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"default listing missing",
       {"kelvor"},
       {{"kelvor2.dat", "old table\r\n"}},
       {},
       1,
       "kelvor: Default files not found."},
      {"default listing missing, one argument",
       {"./bin/kelvor", "columns.dat"},
       {{"kelvor1.dat", "old column\r\n"}},
       {},
       1,
       "./bin/kelvor: Default files not found."},
      {"default listing missing, two arguments",
       {"a-program-name-of-27-chars", "x", "y"},
       {{"x", listing}},
       {},
       1,
       "a-program-name-of-27-chars: Default files not found."},
      {"default listing a directory",
       {"kelvor"},
       {{"columns.dat/", ""}},
       {},
       1,
       "kelvor: Default files not found."},
      {"default column load file a directory",
       {"kelvor"},
       {{"columns.dat", listing}, {"kelvor1.dat/", ""}, {"kelvor2.dat", "old table\r\n"}},
       {},
       1,
       "kelvor: Default files not found."},
      {"default table load file a directory",
       {"kelvor"},
       {{"columns.dat", listing}, {"kelvor1.dat", "old column\r\n"}, {"kelvor2.dat/", ""}},
       {{"kelvor1.dat", ""}},
       1,
       "kelvor: Default files not found."},
      {"listing missing",
       {"kelvor", "none.dat", "c.dat", "t.dat"},
       {{"columns.dat", listing}, {"c.dat", "old column\r\n"}},
       {},
       2,
       "      kelvor: Files not found: none.dat c.dat t.dat"},
      {"listing a directory",
       {"kelvor", "Lists", "c.dat", "t.dat"},
       {{"Lists/", ""}, {"t.dat", "old table\r\n"}},
       {},
       2,
       "      kelvor: Files not found: Lists c.dat t.dat"},
      {"column load file in a missing directory",
       {"kelvor", "in.dat", "no/c.dat", "t.dat"},
       {{"in.dat", listing}, {"t.dat", "old table\r\n"}},
       {},
       2,
       "      kelvor: Files not found: in.dat no/c.dat t.dat"},
      {"column load file a directory",
       {"kelvor", "in.dat", "Out", "t.dat"},
       {{"in.dat", listing}, {"Out/", ""}, {"t.dat", "old table\r\n"}},
       {},
       2,
       "      kelvor: Files not found: in.dat Out t.dat"},
      {"table load file in a missing directory: the column load file is created",
       {"kelvor", "in.dat", "c.dat", "no/t.dat"},
       {{"in.dat", listing}},
       {{"c.dat", ""}},
       2,
       "      kelvor: Files not found: in.dat c.dat no/t.dat"},
      {"table load file a directory: the column load file is emptied",
       {"kelvor", "in.dat", "c.dat", "Out", "more"},
       {{"in.dat", listing}, {"c.dat", "old column\r\n"}, {"Out/", ""}},
       {{"c.dat", ""}},
       2,
       "      kelvor: Files not found: in.dat c.dat Out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirListing before = with(selections, c.before);
    RunDir dir;
    build_directory(dir, before);
    ProgramRun run = run_program(dir, c.argv);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(same_files(run.files, with(before, c.changed)));
  }
}

// The program's name right-aligned in 12 characters or whole when longer; names and
// arguments holding % are printed as they stand.
TEST(ProgramArguments, NamesInTheMessage) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"", "none", "b", "c"}, 2, "            : Files not found: none b c"},
      {{"k", "none", "b", "c"}, 2, "           k: Files not found: none b c"},
      {{"kelvor", "none", "b", "c"}, 2, "      kelvor: Files not found: none b c"},
      {{"./kelvor.exe", "none", "b", "c"}, 2, "./kelvor.exe: Files not found: none b c"},
      {{"/usr/local/bin/kelvor", "none", "b", "c"},
       2,
       "/usr/local/bin/kelvor: Files not found: none b c"},
      {{std::string(300, 'k'), "none", "b", "c"},
       2,
       std::string(300, 'k') + ": Files not found: none b c"},
      {{"kelvor", "", "", ""}, 2, "      kelvor: Files not found:   "},
      {{"%s%n%d", "%s", "%d", "%n", "%s"}, 2, "      %s%n%d: Files not found: %s %d %n"},
      {{"%s%n%d"}, 1, "%s%n%d: Default files not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunDir dir;
    ProgramRun run = run_program(dir, c.argv);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(same_files(run.files, DirListing()));
  }
}

}  // namespace
