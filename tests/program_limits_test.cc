// The process under the limits and faults of real machines: a file size limit, a limit on
// virtual memory, closed standard descriptors and a selection listing it may not read. Each
// run is started through a program that sets the limit, so the messages name the program
// by its path.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/required_tools.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/tmux_session.h"

namespace {

// Runs the program in the directory as the last arguments of `wrapper`, with no terminal.
ProgramRun run_wrapped(const RunDir& dir, std::vector<std::string> wrapper) {
  ChildCommand command;
  command.program = wrapper[0];
  command.argv = std::move(wrapper);
  command.argv.push_back(program_path());
  command.directory = dir.path;
  command.new_session = true;
  ChildRun child = run_child(command, std::chrono::seconds(60));
  EXPECT_EQ(child.spawn_error, 0) << command.program;
  ProgramRun run;
  run.status = child.status;
  run.signal = child.signal;
  run.out = child.out;
  run.err = child.err;
  run.files = list_directory(dir);
  return run;
}

std::string limit(const char* resource, std::size_t bytes) {
  return std::string("--") + resource + "=" + std::to_string(bytes);
}

// Past the file size limit a write fails with EFBIG, as on a full disk: the file keeps what
// fitted and the run goes on to its end.
TEST(ProgramLimits, FileSizeLimit) {
  if (!require_tool("prlimit")) {
    return;
  }
  const DirListing out = sample_outputs();
  const std::string program = program_path();
  struct Case {
    std::size_t bytes;
    std::vector<std::string> too_large;
  };
  const Case cases[] = {
      {1600, {"kelvor2.dat"}},
      {1000, {"kelvor1.dat", "kelvor2.dat"}},
      {700, {"kelvor1.dat", "kelvor2.dat", "forms.lod", "reports.lod"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    RunDir dir;
    build_directory(dir, sample_inputs());
    ProgramRun run = run_wrapped(dir, {"prlimit", limit("fsize", c.bytes), "--"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 3);
    std::string err;
    for (const std::string& name : c.too_large) {
      err += program + ": " + name + ": File too large\n";
    }
    EXPECT_EQ(run.err, err);
    DirListing expected = sample_inputs();
    for (const auto& [name, bytes] : out) {
      expected[name] = bytes.substr(0, c.bytes);
    }
    EXPECT_TRUE(same_files(run.files, expected));
  }
}

// A listing line for a column, and the records it gives.
std::string column_line(const std::string& name) {
  std::string line = "     " + name;
  line.resize(14, ' ');
  line += "INTEGER    4";
  line.resize(38, ' ');
  return line + "TBL       K\r\n";
}

// The limit on virtual memory of the tests: room for the program and the sample, not for
// a column whose expression runs on for 15 MB.
constexpr std::size_t memory_limit = 32 << 20;

// The program under memory_limit, on one CPU: every thread's stack is address space, so with
// as many threads as this machine's CPUs the limit would run out at another place on another
// machine.
std::vector<std::string> limited_memory() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int first = 0;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &cpus)) {
      ++first;
    }
  }
  return {"taskset", "-c", std::to_string(first), "prlimit", limit("as", memory_limit), "--"};
}

// 1000 columns, then one that needs more memory than memory_limit leaves: the listing, and the
// records of the 1000 columns.
struct TooLarge {
  std::string columns, column_records, table_records;
};

TooLarge listing_too_large() {
  TooLarge listing;
  char name[9];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(name, sizeof name, "C%07d", i);
    listing.columns += column_line(name);
    listing.column_records += std::string("\"") + name + "\",\"INTEGER \",\"  4\",\" \"\r\n";
    listing.table_records += std::string("\"") + name + "\",\"TBL     \",\"K\"\r\n";
  }
  std::string head = column_line("BIG");
  head.resize(head.size() - 2, ' ');
  head.resize(55, ' ');
  listing.columns += head + "(X" + std::string(19, ' ');
  std::string continuation = std::string(53, ' ') + std::string(23, 'Y');
  for (int i = 0; i < 50 * 1000 * 1000 / 76; ++i) {
    listing.columns += continuation;
  }
  listing.columns += "\r\n";
  return listing;
}

// Out of memory ends the run with status 4 and a line naming the listing being read; what the
// load files were given before it is in them. The same limit lets the sample run whole.
TEST(ProgramLimits, OutOfMemory) {
#ifdef KELVOR_SANITIZED
  GTEST_SKIP() << "a sanitized program needs more address space than the limit";
#endif
  if (!require_tool("taskset") || !require_tool("prlimit")) {
    return;
  }
  const TooLarge listing = listing_too_large();
  const std::string program = program_path();
  struct Case {
    const char* what;
    DirListing before;
    int status;
    std::string err;
    DirListing written;
  };
  const Case cases[] = {
      {"a column too large for the memory",
       {{"columns.dat", listing.columns}},
       4,
       program + ": columns.dat: out of memory\n",
       {{"kelvor1.dat", listing.column_records}, {"kelvor2.dat", listing.table_records}}},
      {"the sample", sample_inputs(), 0, "", sample_outputs()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    build_directory(dir, c.before);
    ProgramRun run = run_wrapped(dir, limited_memory());
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(same_bytes(file_of(run, "kelvor1.dat"), c.written.at("kelvor1.dat")));
    EXPECT_TRUE(same_files(run.files, with(c.before, c.written)));
  }
}

// Out of memory on a terminal: the frame stays as it was drawn, without the closing screen,
// and the cursor shows on the line below it.
TEST(ProgramLimits, OutOfMemoryHandsTheTerminalBack) {
#ifdef KELVOR_SANITIZED
  GTEST_SKIP() << "a sanitized program needs more address space than the limit";
#endif
  if (!require_tool("taskset") || !require_tool("prlimit") || !require_tool("tmux")) {
    return;
  }
  const TooLarge listing = listing_too_large();
  RunDir dir;
  put_file(dir, "columns.dat", listing.columns);
  std::string command;
  for (const std::string& word : limited_memory()) {
    command += word + " ";
  }
  TmuxSession session(dir.path, command + "env LC_ALL=C.UTF-8 " + shell_quote(program_path()), 80,
                      25);
  ASSERT_EQ(tmux_wait_for_end(session, std::chrono::seconds(60)), 4);
  EXPECT_EQ(tmux_command_stderr(session), program_path() + ": columns.dat: out of memory\n");
  std::vector<std::string> rows = tmux_capture(session, -1, 24);
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_TRUE(rows[24].starts_with(std::string(30, ' ') + "KELVOR by Vallakin")) << rows[24];
  EXPECT_EQ(rows[25], shell_marker);
  for (const std::string& row : rows) {
    EXPECT_EQ(row.find("ASCII Files Created"), std::string::npos) << row;
  }
  EXPECT_EQ(tmux_display(session, "#{cursor_flag}"), "1") << "the cursor is hidden";
  EXPECT_EQ(tmux_display(session, "#{cursor_x},#{cursor_y}"),
            std::to_string(shell_marker.size()) + ",24");
  EXPECT_TRUE(same_bytes(read_file(dir.path + "/kelvor1.dat"), listing.column_records));
}

// Started with its standard descriptors closed, the program opens its files above them: the
// load files hold their records and nothing else, whatever it has to say.
TEST(ProgramLimits, ClosedStandardDescriptors) {
  DirListing before = with(sample_inputs(), {{"reports.lod@", "/dev/full"}});
  RunDir dir;
  build_directory(dir, before);
  ProgramRun run = run_wrapped(dir, {"sh", "-c", "exec \"$0\" 0<&- 1>&- 2>&- 3>&- 4>&- 5>&- 6>&-"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "");
  DirListing out = sample_outputs();
  out.erase("reports.lod");
  EXPECT_TRUE(same_files(run.files, with(before, out)));
}

// A selection listing that is there but may not be read: its pass is skipped, its load file
// left as it was, and the run ends with status 3. Run without the right to bypass file
// permissions, as root has.
TEST(ProgramLimits, SelectionListingThatMayNotBeRead) {
  const DirListing out = sample_outputs();
  const std::string program = program_path();
  for (const char* listing : {"forms.sel", "reports.sel"}) {
    SCOPED_TRACE(listing);
    std::string load_file = std::string(listing).replace(std::strlen(listing) - 3, 3, "lod");
    DirListing before = with(sample_inputs(), {{load_file, "yesterday's\r\n"}});
    RunDir dir;
    build_directory(dir, before);
    ASSERT_EQ(chmod((dir.path + "/" + listing).c_str(), 0), 0);
    std::vector<std::string> wrapper = {"env"};
    if (geteuid() == 0) {
      if (!require_tool("setpriv")) {
        return;
      }
      wrapper = {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
    }
    ProgramRun run = run_wrapped(dir, wrapper);
    chmod((dir.path + "/" + listing).c_str(), 0644);
    run.files = list_directory(dir);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, program + ": " + listing + ": Permission denied\n");
    DirListing written = out;
    written.erase(load_file);
    EXPECT_TRUE(same_files(run.files, with(before, written)));
  }
}

}  // namespace
