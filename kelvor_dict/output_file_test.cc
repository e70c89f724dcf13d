// The output file: unnamed while it is written, put in place whole; under a short temporary
// name where the file system has no unnamed files, removed by any signal that ends the program
// and left alone by the signals the program was started to ignore.
#include "kelvor_dict/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvor_dict/failure.h"
#include "testing/scoped_calls.h"
#include "testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Lists the current directory, hidden names included, so a leftover temporary shows up. Sorted
// because directory iteration has no fixed order.
std::vector<std::string> names_here() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file system without unnamed files.
int open_without_tmpfile(const char* path, int flags, mode_t mode) {
  // O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared; a plain directory open
  // still goes through.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    // One of the errors on which begin_output falls back to a named temporary file.
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(path, flags, mode);
}

// The full sequence of calls. The flush must come before the commit, which syncs and renames only
// what has reached the descriptor, not what the writer's buffer still holds.
void write_whole(const std::string& target, const std::string& text) {
  OutputFile output;
  begin_output(output, target);
  TextWriter out(output);
  write_text(out, text);
  flush_text(out);
  commit_output(output);
}

TEST(OutputFile, UnnamedUntilComplete) {
  ScratchDir dir;
  write_file("out.txt", "the previous output");
  {
    // Leaves scope without a commit, so the destructor closes the descriptor and the unnamed file
    // goes with it.
    OutputFile output;
    begin_output(output, "out.txt");
    TextWriter out(output);
    write_text(out, "new");
    flush_text(out);
    EXPECT_EQ(names_here(), std::vector<std::string>{"out.txt"}) << "the file has no name yet";
    EXPECT_EQ(read_file("out.txt"), "the previous output");
  }
  EXPECT_EQ(names_here(), std::vector<std::string>{"out.txt"}) << "an output never committed goes";
  EXPECT_EQ(read_file("out.txt"), "the previous output");
  // This target exists, so linking to it fails with EEXIST and the file goes through a temporary
  // name and a rename; other.txt below is linked directly.
  write_whole("out.txt", "new");
  write_whole("other.txt", "made");
  EXPECT_EQ(read_file("out.txt"), "new");
  EXPECT_EQ(read_file("other.txt"), "made");
  EXPECT_EQ(names_here(), (std::vector<std::string>{"other.txt", "out.txt"}));
}

TEST(OutputFile, NamedTemporaryWhereThereAreNoUnnamedFiles) {
  ScratchDir dir;
  SystemCalls calls = system_calls;
  calls.open = open_without_tmpfile;
  ScopedSystemCalls scoped(calls);
  const std::string target(255, 'n');  // the longest name: the temporary's is short all the same
  {
    OutputFile output;
    begin_output(output, target);
    std::vector<std::string> names = names_here();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with(".kelvor-dict-")) << names[0];
    // 13 characters of ".kelvor-dict-" and 6 random ones.
    EXPECT_EQ(names[0].size(), 19u);
  }
  EXPECT_TRUE(names_here().empty());
  write_whole(target, "text");
  EXPECT_EQ(read_file(target), "text");
  EXPECT_EQ(names_here(), std::vector<std::string>{target});
}

// In a child: the output begun under a temporary name, then `signal_number` raised; the
// child's status.
int status_of_signalled_output(int signal_number, bool ignored) {
  pid_t child = ::fork();
  if (child == 0) {
    // Must precede begin_output, which reads each signal's action when it starts watching.
    if (ignored) {
      ::signal(signal_number, SIG_IGN);
    }
    SystemCalls calls = system_calls;
    calls.open = open_without_tmpfile;
    ScopedSystemCalls scoped(calls);
    OutputFile output;
    begin_output(output, "out.txt");
    ::raise(signal_number);
    // Reached only if the signal did not end the child; a signal meant to kill then shows as a
    // normal exit, which the caller rejects.
    commit_output(output);
    // The commit has put the earlier actions back, so the signal must again be ignored or default.
    // Leaving by _exit runs none of the test program's exit handlers in the child.
    struct sigaction after {};
    ::sigaction(signal_number, nullptr, &after);
    ::_exit(after.sa_handler == (ignored ? SIG_IGN : SIG_DFL) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(OutputFile, SignalsRemoveTheTemporaryFile) {
  ScratchDir dir;
  // SIGRTMIN + 1 stands for the real-time signals, which are installed by a loop of their own.
  for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                            SIGVTALRM, SIGPROF, SIGRTMIN + 1}) {
    int status = status_of_signalled_output(signal_number, false);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_TRUE(names_here().empty()) << signal_number;
  }
}

TEST(OutputFile, SignalsIgnoredAtTheStartStayIgnored) {
  ScratchDir dir;
  for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    int status = status_of_signalled_output(signal_number, true);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signal_number;
    EXPECT_EQ(names_here(), std::vector<std::string>{"out.txt"}) << signal_number;
    // Each signal starts without the file, so finding it proves that this child committed.
    fs::remove("out.txt");
  }
}

}  // namespace
