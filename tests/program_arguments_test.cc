// The command line: which files a run reads and writes, what it does when one of them cannot
// be opened, and the two questions it answers instead of running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

// With three or more arguments the first names the column listing to read, the second the file for
// the column records and the third the file for the table records. With fewer, the default names
// hold. Every case expects a successful run, so the cases differ only in which names carry which
// bytes afterwards.
TEST(ProgramArguments, ChooseTheFileSet) {
  // No argument names the two usage load files, so a run with its own file set still writes them
  // under these names. The cases that name files merge this listing into what they expect.
  const DirListing usage_outputs = {{"forms.lod", golden("forms.lod")},
                                    {"reports.lod", golden("reports.lod")}};
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    DirListing before;  // besides the sample
    // Keyed by the name the run should write to, not by the name of the golden file: the bytes of
    // golden kelvor1.dat are expected under "Out/Col.Lod" or "one" when the second argument says
    // so.
    DirListing written;
  };
  // Files that must not be used are planted as bait. The ignored other.dat holds a plausible
  // column line whose records would differ from the sample's, and "left alone" in kelvor1.dat or
  // in "three", the fourth argument, would be lost if that name were written. The 5000 x's are
  // there to show up as a tail if an existing file were overwritten without being emptied first.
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
    expect_run_on_sample(c.before, c.argv, 0, "", c.written);
  }
}

// Whichever file fails, nothing is drawn or written to standard output, the usage stage does
// not run, and no file is created or emptied: the load files are all opened before any is
// made or emptied.
TEST(ProgramArguments, FileSetThatDoesNotOpen) {
  // Cases put this same good listing under different names, so that where the listing is present
  // and readable the failure can only come from a load file.
  const std::string listing = sample_inputs().at("columns.dat");
  // With both selection listings in place, a usage stage that ran after all would leave forms.lod
  // and reports.lod behind, and the comparison of the directory would fail.
  const DirListing selections = {{"forms.sel", sample_inputs().at("forms.sel")},
                                 {"reports.sel", sample_inputs().at("reports.sel")}};
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    DirListing before;  // besides the two selection listings
    // 1 when the default set does not open, which covers zero to two arguments, and 2 when the set
    // was named by three or more.
    int status;
    // Compared whole, so the absence of a line feed at the end counts too. The message for a named
    // set repeats just the first three arguments: "more" in the case with four does not appear.
    std::string err;
  };
  // A name ending in "/" stands for a directory, and one ending in "@" for a link whose target is
  // the text beside it. The "old ..." contents make emptying visible, since an emptied file would
  // still be there by name. In the two-argument case x holds a good listing, which must not serve
  // as a fallback for the missing columns.dat.
  const Case cases[] = {
      {"default listing missing",
       {"kelvor"},
       {{"kelvor2.dat", "old table\r\n"}},
       1,
       "kelvor: Default files not found."},
      {"default listing missing, one argument",
       {"./bin/kelvor", "columns.dat"},
       {{"kelvor1.dat", "old column\r\n"}},
       1,
       "./bin/kelvor: Default files not found."},
      {"default listing missing, two arguments",
       {"a-program-name-of-27-chars", "x", "y"},
       {{"x", listing}},
       1,
       "a-program-name-of-27-chars: Default files not found."},
      {"default listing a directory",
       {"kelvor"},
       {{"columns.dat/", ""}},
       1,
       "kelvor: Default files not found."},
      {"default column load file a directory",
       {"kelvor"},
       {{"columns.dat", listing}, {"kelvor1.dat/", ""}, {"kelvor2.dat", "old table\r\n"}},
       1,
       "kelvor: Default files not found."},
      {"listing missing",
       {"kelvor", "none.dat", "c.dat", "t.dat"},
       {{"columns.dat", listing}, {"c.dat", "old column\r\n"}},
       2,
       "      kelvor: Files not found: none.dat c.dat t.dat"},
      {"listing a directory",
       {"kelvor", "Lists", "c.dat", "t.dat"},
       {{"Lists/", ""}, {"t.dat", "old table\r\n"}},
       2,
       "      kelvor: Files not found: Lists c.dat t.dat"},
      {"column load file in a missing directory",
       {"kelvor", "in.dat", "no/c.dat", "t.dat"},
       {{"in.dat", listing}, {"t.dat", "old table\r\n"}},
       2,
       "      kelvor: Files not found: in.dat no/c.dat t.dat"},
      {"column load file a directory",
       {"kelvor", "in.dat", "Out", "t.dat"},
       {{"in.dat", listing}, {"Out/", ""}, {"t.dat", "old table\r\n"}},
       2,
       "      kelvor: Files not found: in.dat Out t.dat"},
      {"table load file in a missing directory: the column load file is not made",
       {"kelvor", "in.dat", "c.dat", "no/t.dat"},
       {{"in.dat", listing}},
       2,
       "      kelvor: Files not found: in.dat c.dat no/t.dat"},
      {"table load file a directory: the column load file is not emptied",
       {"kelvor", "in.dat", "c.dat", "Out", "more"},
       {{"in.dat", listing}, {"c.dat", "old column\r\n"}, {"Out/", ""}},
       2,
       "      kelvor: Files not found: in.dat c.dat Out"},
      {"table load file a dangling link into a missing directory: nothing is made",
       {"kelvor", "in.dat", "c.dat", "t.dat"},
       {{"in.dat", listing}, {"t.dat@", "no/t.dat"}},
       2,
       "      kelvor: Files not found: in.dat c.dat t.dat"},
      {"default table load file a directory: kelvor1.dat is not emptied",
       {"kelvor"},
       {{"columns.dat", listing}, {"kelvor1.dat", "old column\r\n"}, {"kelvor2.dat/", ""}},
       1,
       "kelvor: Default files not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One listing serves as both the starting state and the expected end state, so a created,
    // emptied, changed or removed file each breaks the comparison below.
    DirListing before = with(selections, c.before);
    RunDir dir;
    build_directory(dir, before);
    ProgramRun run = run_program(dir, c.argv);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(same_files(run.files, before));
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
  // The padding fills up to 12: an empty name gives 12 blanks, "k" 11, "kelvor" 6, and
  // "./kelvor.exe", exactly 12 long, none. The 300 k's must come out uncut. Three empty arguments
  // leave three blanks after the colon, one before each. The last case has no arguments and so
  // gets the other message, whose name is not padded.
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
    // The directory stays empty, so any command line fails to open its files and reaches the
    // message.
    RunDir dir;
    ProgramRun run = run_program(dir, c.argv);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(same_files(run.files, DirListing()));
  }
}

// Asked as the only argument, --help and --version print their answer and touch no file: the
// directory is left exactly as it was, with or without listings and load files in it.
TEST(ProgramArguments, HelpAndVersionAnswerWithoutTouchingAFile) {
  const std::string help = source_file("tests/golden/help.txt");
  const std::string version = "kelvor 1.1.0\n";
  // Old contents in two load files reveal a conversion that ran by mistake, as it would replace
  // them with records.
  DirListing sample = with(sample_inputs(), {{"kelvor1.dat", "yesterday's columns\r\n"},
                                             {"forms.lod", "yesterday's forms\r\n"}});
  struct Case {
    std::vector<std::string> argv;
    std::string out;
  };
  const Case cases[] = {
      {{"kelvor", "--help"}, help},          {{"kelvor", "-h"}, help},
      {{"kelvor", "--version"}, version},    {{"kelvor", "-V"}, version},
      {{"/usr/bin/kelvor", "--help"}, help}, {{"./kelvor", "-V"}, version},
  };
  for (const Case& c : cases) {
    // In the empty directory an ordinary run would end with status 1 for want of columns.dat, so
    // status 0 there shows that the answer needs no listing.
    for (const DirListing& before : {DirListing(), sample}) {
      SCOPED_TRACE(c.argv[0] + " " + c.argv[1] + (before.empty() ? " in an empty directory" : ""));
      RunDir dir;
      build_directory(dir, before);
      ProgramRun run = run_program(dir, c.argv);
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(same_bytes(run.out, c.out));
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(same_files(run.files, before));
    }
  }
}

// With fewer than three arguments, an option that is none of the four questions is refused
// with two lines naming it and the program as called: nothing is opened, created, emptied or
// drawn, and the help text is not shown.
TEST(ProgramArguments, UnrecognizedOptionTouchesNothing) {
  DirListing sample = with(sample_inputs(), {{"kelvor1.dat", "yesterday's columns\r\n"},
                                             {"reports.lod", "yesterday's reports\r\n"}});
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  };
  // Options match whole and by letter case: "-help" is not read as "-h", "-v" is not "-V", and
  // "--version=1" is not "--version". An option is found after a plain argument as well, and in
  // "-q --help" the unrecognized one is refused before the later question is answered.
  const Case cases[] = {
      {{"kelvor", "--bogus"},
       "kelvor: unrecognized option '--bogus'\nTry 'kelvor --help' for more information.\n"},
      {{"kelvor", "-q"},
       "kelvor: unrecognized option '-q'\nTry 'kelvor --help' for more information.\n"},
      {{"./bin/kelvor", "-x"},
       "./bin/kelvor: unrecognized option '-x'\n"
       "Try './bin/kelvor --help' for more information.\n"},
      {{"kelvor", "--HELP"},
       "kelvor: unrecognized option '--HELP'\nTry 'kelvor --help' for more information.\n"},
      {{"kelvor", "-help"},
       "kelvor: unrecognized option '-help'\nTry 'kelvor --help' for more information.\n"},
      {{"kelvor", "-v"},
       "kelvor: unrecognized option '-v'\nTry 'kelvor --help' for more information.\n"},
      {{"kelvor", "--version=1"},
       "kelvor: unrecognized option '--version=1'\nTry 'kelvor --help' for more information.\n"},
      {{"kelvor", "columns.dat", "--bogus"},
       "kelvor: unrecognized option '--bogus'\nTry 'kelvor --help' for more information.\n"},
      {{"kelvor", "-q", "--help"},
       "kelvor: unrecognized option '-q'\nTry 'kelvor --help' for more information.\n"},
      {{"%s%n", "-%s"},
       "%s%n: unrecognized option '-%s'\nTry '%s%n --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    for (const DirListing& before : {DirListing(), sample}) {
      // The label takes the last argument, which for "-q --help" is not the one refused.
      SCOPED_TRACE(c.argv.back() + (before.empty() ? " in an empty directory" : ""));
      RunDir dir;
      build_directory(dir, before);
      ProgramRun run = run_program(dir, c.argv);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.err);
      EXPECT_TRUE(same_files(run.files, before));
    }
  }
}

// A question anywhere among fewer than three arguments is answered as when it is alone.
TEST(ProgramArguments, QuestionBesideAnotherArgument) {
  struct Case {
    std::vector<std::string> argv;
    std::string out;
  };
  // Of two questions the first is answered: "-h -V" gives the help text.
  const Case cases[] = {
      {{"kelvor", "--help", "me"}, source_file("tests/golden/help.txt")},
      {{"kelvor", "-h", "-V"}, source_file("tests/golden/help.txt")},
      {{"kelvor", "columns.dat", "--version"}, "kelvor 1.1.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    RunDir dir;
    // With the sample's listings present an ordinary run would succeed and write load files, so
    // the unchanged directory shows that the question replaced the run.
    build_directory(dir, sample_inputs());
    ProgramRun run = run_program(dir, c.argv);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(run.out, c.out));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(same_files(run.files, sample_inputs()));
  }
}

// Command lines without an option run as they always have: one or two arguments are ignored
// ("-" alone is no option, and "--" ends the options), three or more name the file set
// whatever they begin with.
TEST(ProgramArguments, OtherArgumentsRunAsBefore) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string err;
    DirListing written;
  };
  // "--bogus" after "--" is a plain argument and ignored like any other. With three arguments
  // "--help" becomes the name of a listing, which is missing here, hence status 2. In the last
  // case it is the second argument and receives the column records, while "-V" receives the table
  // records.
  const Case cases[] = {
      {{"kelvor", "--"}, 0, "", sample_outputs()},
      {{"kelvor", "--", "--bogus"}, 0, "", sample_outputs()},
      {{"kelvor", "-"}, 0, "", sample_outputs()},
      {{"kelvor", "-", "other.dat"}, 0, "", sample_outputs()},
      {{"kelvor", ""}, 0, "", sample_outputs()},
      {{"kelvor", "--help", "c.dat", "t.dat"},
       2,
       "      kelvor: Files not found: --help c.dat t.dat",
       {}},
      {{"kelvor", "columns.dat", "--help", "-V"},
       0,
       "",
       {{"forms.lod", golden("forms.lod")},
        {"reports.lod", golden("reports.lod")},
        {"--help", golden("kelvor1.dat")},
        {"-V", golden("kelvor2.dat")}}},
  };
  for (const Case& c : cases) {
    // Brackets keep an empty argument visible in the label: {"kelvor", ""} shows as "[kelvor][]".
    std::string shown;
    for (const std::string& argument : c.argv) {
      shown += "[" + argument + "]";
    }
    SCOPED_TRACE(shown);
    RunDir dir;
    build_directory(dir, sample_inputs());
    ProgramRun run = run_program(dir, c.argv);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // The listings must survive beside the load files. For the failing case `written` is empty, so
    // nothing may be added.
    EXPECT_TRUE(same_files(run.files, with(sample_inputs(), c.written)));
  }
}

// An answer that cannot be written is a failure, named on standard error.
TEST(ProgramArguments, AnswerThatCannotBeWritten) {
  for (const char* question : {"--help", "-V"}) {
    SCOPED_TRACE(question);
    RunDir dir;
    ChildCommand command;
    // A shell is needed to redirect standard output to /dev/full, where every write fails for lack
    // of space. Of the words after the script, bash takes the program's path as $0 and the
    // question as $1. exec -a sets the called name to "kelvor", which the message must begin with,
    // and replaces the shell, so the status and standard error are the program's own.
    command.program = "bash";
    command.argv = {"bash", "-c", "exec -a kelvor \"$0\" \"$1\" >/dev/full", program_path(),
                    question};
    // Running in the scratch directory puts a file made under a relative name where the last check
    // will find it.
    command.directory = dir.path;
    ChildRun run = run_child(command, std::chrono::seconds(30));
    // 3 sets a failed write apart from the 1 and 2 of files that do not open.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "kelvor: standard output: No space left on device\n");
    EXPECT_TRUE(same_files(list_directory(dir), DirListing()));
  }
}

}  // namespace
