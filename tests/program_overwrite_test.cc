// Outputs that would destroy inputs: a load file that is the same file as a listing or as
// another load file of the run, and a load file that another run is writing. The run refuses
// before it opens such a file, and every listing comes out as it went in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/required_tools.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

// The column pass's files: nothing is created, emptied or drawn, and the status is that of a
// file set that cannot be opened.
TEST(ProgramOverwrite, ColumnPassFileThatIsAnInput) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    DirListing before;  // besides the sample
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"the three listings named",
       {"kelvor", "columns.dat", "forms.sel", "reports.sel"},
       {},
       2,
       "kelvor: forms.sel is the same file as forms.sel\n"},
      {"the column load file is the listing",
       {"kelvor", "columns.dat", "columns.dat", "t.dat"},
       {},
       2,
       "kelvor: columns.dat is the same file as columns.dat\n"},
      {"the table load file is the listing, spelt otherwise",
       {"kelvor", "columns.dat", "c.dat", "./Sub/../columns.dat"},
       {{"Sub/", ""}},
       2,
       "kelvor: ./Sub/../columns.dat is the same file as columns.dat\n"},
      {"both load files one file still to be made",
       {"kelvor", "c.dat", "a.dat", "a.dat"},
       {{"c.dat", sample_inputs().at("columns.dat")}},
       2,
       "kelvor: a.dat is the same file as a.dat\n"},
      {"both load files one file that exists",
       {"kelvor", "c.dat", "a.dat", "./a.dat"},
       {{"c.dat", sample_inputs().at("columns.dat")}, {"a.dat", "old\r\n"}},
       2,
       "kelvor: ./a.dat is the same file as a.dat\n"},
      {"the table load file is reports.sel",
       {"kelvor", "columns.dat", "c.dat", "reports.sel"},
       {},
       2,
       "kelvor: reports.sel is the same file as reports.sel\n"},
      {"default names, kelvor1.dat a link to the listing",
       {"kelvor"},
       {{"kelvor1.dat@", "columns.dat"}},
       1,
       "kelvor: kelvor1.dat is the same file as columns.dat\n"},
      {"default names, kelvor2.dat a link to forms.sel",
       {"kelvor"},
       {{"kelvor2.dat@", "forms.sel"}},
       1,
       "kelvor: kelvor2.dat is the same file as forms.sel\n"},
      {"default names, both links to one file still to be made",
       {"kelvor"},
       {{"kelvor1.dat@", "out.dat"}, {"kelvor2.dat@", "out.dat"}},
       1,
       "kelvor: kelvor2.dat is the same file as kelvor1.dat\n"},
      {"a load file through a link to the directory",
       {"kelvor", "columns.dat", "Here/c.dat", "c.dat"},
       {{"Here@", "."}},
       2,
       "kelvor: c.dat is the same file as Here/c.dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_run_on_sample(c.before, c.argv, c.status, c.err, {});
  }
}

// A usage pass whose load file is the same file as another file of the run is skipped, as one
// whose load file cannot be created is; the rest of the run goes on and ends with status 3.
TEST(ProgramOverwrite, UsagePassLoadFileThatIsAnotherFileOfTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    DirListing before;   // besides the sample
    DirListing written;  // the load files that the run writes
    std::string err;
  };
  const Case cases[] = {
      {"forms.lod the column load file",
       {"kelvor", "columns.dat", "forms.lod", "t.dat"},
       {},
       {{"forms.lod", golden("kelvor1.dat")},
        {"t.dat", golden("kelvor2.dat")},
        {"reports.lod", golden("reports.lod")}},
       "kelvor: forms.lod is the same file as forms.lod\n"},
      {"reports.lod the table load file",
       {"kelvor", "columns.dat", "c.dat", "reports.lod"},
       {},
       {{"c.dat", golden("kelvor1.dat")},
        {"reports.lod", golden("kelvor2.dat")},
        {"forms.lod", golden("forms.lod")}},
       "kelvor: reports.lod is the same file as reports.lod\n"},
      {"forms.lod a link to the column listing",
       {"kelvor"},
       {{"forms.lod@", "columns.dat"}},
       {{"kelvor1.dat", golden("kelvor1.dat")},
        {"kelvor2.dat", golden("kelvor2.dat")},
        {"reports.lod", golden("reports.lod")}},
       "kelvor: forms.lod is the same file as columns.dat\n"},
      {"forms.lod a link to reports.sel, the next pass's listing",
       {"kelvor"},
       {{"forms.lod@", "reports.sel"}},
       {{"kelvor1.dat", golden("kelvor1.dat")},
        {"kelvor2.dat", golden("kelvor2.dat")},
        {"reports.lod", golden("reports.lod")}},
       "kelvor: forms.lod is the same file as reports.sel\n"},
      {"reports.lod a link to forms.sel",
       {"kelvor"},
       {{"reports.lod@", "forms.sel"}},
       {{"kelvor1.dat", golden("kelvor1.dat")},
        {"kelvor2.dat", golden("kelvor2.dat")},
        {"forms.lod", golden("forms.lod")}},
       "kelvor: reports.lod is the same file as forms.sel\n"},
      {"reports.lod a link to forms.lod, the pass before",
       {"kelvor"},
       {{"reports.lod@", "forms.lod"}},
       {{"kelvor1.dat", golden("kelvor1.dat")},
        {"kelvor2.dat", golden("kelvor2.dat")},
        {"forms.lod", golden("forms.lod")}},
       "kelvor: reports.lod is the same file as forms.lod\n"},
      {"both load files links to kelvor2.dat",
       {"kelvor"},
       {{"forms.lod@", "kelvor2.dat"}, {"reports.lod@", "./kelvor2.dat"}},
       {{"kelvor1.dat", golden("kelvor1.dat")}, {"kelvor2.dat", golden("kelvor2.dat")}},
       "kelvor: forms.lod is the same file as kelvor2.dat\n"
       "kelvor: reports.lod is the same file as kelvor2.dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_run_on_sample(c.before, c.argv, 3, c.err, c.written);
  }
}

// reports.lod is the same file as the load file of the pass before it only when that pass ran.
TEST(ProgramOverwrite, LoadFileOfAPassThatDidNotRunIsFree) {
  DirListing before = sample_inputs();
  before.erase("forms.sel");
  before["reports.lod@"] = "forms.lod";
  RunDir dir;
  build_directory(dir, before);
  ProgramRun run = run_program(dir, {"kelvor"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(same_files(run.files, with(before, {{"kelvor1.dat", golden("kelvor1.dat")},
                                                  {"kelvor2.dat", golden("kelvor2.dat")},
                                                  {"forms.lod", golden("reports.lod")}})));
}

// True once some other open of the file holds its lock.
bool locked_elsewhere(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

// A first run holds its load files to its end: here, while it waits in its form pass for the
// rest of forms.sel, a FIFO, its column load files long closed. The runs started meanwhile on
// the same load files refuse before they empty anything, and the first run's files come out
// whole.
TEST(ProgramOverwrite, SecondRunOnTheSameLoadFilesRefuses) {
  RunDir shared, first_dir;
  DirListing before = with(sample_inputs(), {{"old.dat", "old\r\n"}});
  build_directory(shared, before);
  put_file(first_dir, "columns.dat", sample_inputs().at("columns.dat"));
  std::string fifo = first_dir.path + "/forms.sel";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open for reading and writing, so that the first run's open of it does not wait.
  int feed = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  ChildCommand first;
  first.program = program_path();
  first.argv = {"kelvor", "columns.dat", shared.path + "/forms.lod", shared.path + "/t.dat"};
  first.directory = first_dir.path;
  first.new_session = true;
  ChildRun first_run;
  std::thread running([&] { first_run = run_child(first, std::chrono::seconds(60)); });
  // The column pass is over when forms.lod has its records.
  before["forms.lod"] = golden("kelvor1.dat");
  before["t.dat"] = golden("kelvor2.dat");
  for (int waited = 0; waited < 10000; ++waited) {
    if (read_file(shared.path + "/forms.lod") == before["forms.lod"] &&
        read_file(shared.path + "/t.dat") == before["t.dat"]) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(locked_elsewhere(shared.path + "/t.dat"));

  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int status;
    std::string err;
    DirListing written;
  };
  const Case cases[] = {
      {"the table load file locked: the column load file is not emptied",
       {"kelvor", "columns.dat", "old.dat", "t.dat"},
       2,
       "kelvor: t.dat: locked by another run\n",
       {}},
      {"the column load file locked: the table load file is not made",
       {"kelvor", "columns.dat", "forms.lod", "new.dat"},
       2,
       "kelvor: forms.lod: locked by another run\n",
       {}},
      {"forms.lod locked: the form pass is skipped",
       {"kelvor"},
       3,
       "kelvor: forms.lod: locked by another run\n",
       {{"kelvor1.dat", golden("kelvor1.dat")},
        {"kelvor2.dat", golden("kelvor2.dat")},
        {"reports.lod", golden("reports.lod")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run = run_program(shared, c.argv);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    before = with(before, c.written);
    EXPECT_TRUE(same_files(run.files, before));
  }

  std::string listing = sample_inputs().at("forms.sel");
  ASSERT_EQ(write(feed, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
  close(feed);
  running.join();
  EXPECT_EQ(first_run.status, 0);
  EXPECT_EQ(first_run.err, "");
  EXPECT_EQ(read_file(first_dir.path + "/forms.lod"), golden("forms.lod"));
  EXPECT_TRUE(same_files(list_directory(shared), before));
}

// Names that no check of names sees through: /proc/self/fd/N stands for whatever the run has
// opened as N (here 3, the listing, and 4, the first load file made). The load files are
// compared by the identity of what was opened, before anything is made or emptied: the run
// refuses as for any other same file, and no file is made, emptied or drawn.
TEST(ProgramOverwrite, LoadFileThatIsAnOpenFileOfTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    DirListing before;  // besides the sample
    std::string err;
  };
  const Case cases[] = {
      {"the column load file is the listing as the run opened it",
       {"kelvor", "columns.dat", "/proc/self/fd/3", "k2.dat"},
       {},
       "kelvor: /proc/self/fd/3 is the same file as columns.dat\n"},
      {"the table load file is the listing as the run opened it",
       {"kelvor", "columns.dat", "k1.dat", "/proc/self/fd/3"},
       {{"k1.dat", "old columns\r\n"}},
       "kelvor: /proc/self/fd/3 is the same file as columns.dat\n"},
      {"the table load file is the column load file as the run made it: it is removed again",
       {"kelvor", "columns.dat", "k1.dat", "/proc/self/fd/4"},
       {},
       "kelvor: /proc/self/fd/4 is the same file as k1.dat\n"},
      {"the table load file is the column load file as the run opened it",
       {"kelvor", "columns.dat", "k1.dat", "/proc/self/fd/4"},
       {{"k1.dat", "old columns\r\n"}},
       "kelvor: /proc/self/fd/4 is the same file as k1.dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_run_on_sample(c.before, c.argv, 2, c.err, {});
  }
}

// Whether this process may make a mount namespace of its own (as root, or as a user where
// user namespaces are allowed); CI, which runs as root, must.
bool may_mount_privately() {
  ChildCommand probe;
  probe.program = "unshare";
  probe.argv = {"unshare", "-rm", "true"};
  return require(run_child(probe, std::chrono::seconds(30)).status == 0,
                 "unshare -rm is not permitted here");
}

// A bind mount shows one directory at two paths, with no link to follow: a load file named
// through it is the same file as one named directly. Run in a mount namespace of its own, so
// that the mount is gone with the run.
TEST(ProgramOverwrite, LoadFilesThroughABindMount) {
  if (!may_mount_privately()) {
    return;
  }
  struct Case {
    const char* what;
    DirListing before;               // besides the sample and the directory bound/
    std::vector<std::string> files;  // the three files, "@" standing for the directory's path
    std::string err;
  };
  const Case cases[] = {
      {"both load files still to be made",
       {},
       {"columns.dat", "k1.dat", "@/bound/k1.dat"},
       "kelvor: @/bound/k1.dat is the same file as k1.dat\n"},
      {"both load files there",
       {{"k1.dat", "old columns\r\n"}},
       {"columns.dat", "k1.dat", "@/bound/k1.dat"},
       "kelvor: @/bound/k1.dat is the same file as k1.dat\n"},
      {"the column load file the listing",
       {},
       {"columns.dat", "@/bound/columns.dat", "k2.dat"},
       "kelvor: @/bound/columns.dat is the same file as columns.dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    DirListing before = with(with(sample_inputs(), c.before), {{"bound/", ""}});
    build_directory(dir, before);
    auto in_dir = [&](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
        text.replace(at, 1, dir.path);
      }
      return text;
    };
    ChildCommand command;
    command.program = "unshare";
    command.argv = {"unshare",
                    "-rm",
                    "bash",
                    "-c",
                    "mount --bind \"$1\" \"$1/bound\" || exit 99; cd \"$1\" && "
                    "exec -a kelvor \"$0\" \"${@:2}\"",
                    program_path(),
                    dir.path};
    for (const std::string& file : c.files) {
      command.argv.push_back(in_dir(file));
    }
    command.new_session = true;
    ChildRun run = run_child(command, std::chrono::seconds(30));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, in_dir(c.err));
    EXPECT_TRUE(same_files(list_directory(dir), before));
  }
}

// On a file system that folds letter case, names that differ only in case are one file, seen
// by what was opened: a FAT image, mounted in a mount namespace of its own. Needs root and a
// kernel with vfat; skipped, saying so, where the image cannot be mounted.
TEST(ProgramOverwrite, NamesDifferingInCaseOnAFileSystemThatFoldsCase) {
  if (!require_tool("mkfs.vfat")) {
    return;
  }
  RunDir dir;
  const std::string image = dir.path + "/fat.img";
  ChildCommand make;
  make.program = "mkfs.vfat";
  make.argv = {"mkfs.vfat", "-C", image, "2048"};
  ASSERT_EQ(run_child(make, std::chrono::seconds(30)).status, 0);
  make_directory(dir, "fat");
  put_file(dir, "listing", sample_inputs().at("columns.dat"));
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string err;
  };
  const Case cases[] = {
      {"the table load file the listing",
       {"COLUMNS.DAT", "kelvor1.dat", "columns.dat"},
       "kelvor: columns.dat is the same file as COLUMNS.DAT\n"},
      {"both load files one file still to be made",
       {"columns.dat", "k1.dat", "K1.DAT"},
       "kelvor: K1.DAT is the same file as k1.dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The run on the image, then what the image holds: its names, and whether the listing
    // is still the one put there.
    ChildCommand command;
    command.program = "unshare";
    command.argv = {"unshare",
                    "-m",
                    "bash",
                    "-c",
                    "mount -t vfat -o loop \"$1\" \"$2\" 2>/dev/null || exit 99; "
                    "cp \"$3\" \"$2/columns.dat\" && cd \"$2\" || exit 98; "
                    "(exec -a kelvor \"$0\" \"${@:4}\"); status=$?; "
                    "ls; cmp -s columns.dat \"$3\" || echo changed; exit $status",
                    program_path(),
                    image,
                    dir.path + "/fat",
                    dir.path + "/listing"};
    command.argv.insert(command.argv.end(), c.argv.begin(), c.argv.end());
    command.new_session = true;
    ChildRun run = run_child(command, std::chrono::seconds(30));
    if (run.status == 99) {
      GTEST_SKIP() << "a FAT image cannot be mounted here (root and vfat are needed)";
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "columns.dat\n") << "a file was made, or the listing changed";
  }
}

}  // namespace
