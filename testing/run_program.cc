// Running the built program, and any other, in a directory of its own.
#include "testing/run_program.h"

#include "testing/scratch_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

// Runs a program as a child process under a deadline, gathers what it prints, and compares the
// directory it ran in with the one expected. Control goes from run_child to spawn, which starts
// the child, to collect_output, which drains both pipes, and to wait_for_exit. A DirListing
// describes a directory by name and bytes, with a slash ending a directory's name and an @ a
// symbolic link's; build_directory makes files from it and list_directory reads them back in the
// same form. The variable declared here is the environment a child gets when its command brings
// none.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The reason comes from errno, so this has to be called before anything else can change it.
void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

fs::path in_dir(const RunDir& dir, const std::string& name) {
  return fs::path(dir.path) / name;
}

// Both ends close on exec: the child gets its copies through dup2 only.
void make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) {
    fail("pipe2");
  }
}

// The strings as a null-terminated array for exec, valid while `strings` lives.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& string : strings) {
    // The exec interface takes pointers to non-const characters but does not write through them,
    // so the cast is sound.
    pointers.push_back(const_cast<char*>(string.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The child and the read ends of its two pipes. After a successful spawn the caller has to close
// both and wait for the process.
struct Spawned {
  pid_t pid = 0;
  int out = -1;
  int err = -1;
};

// Starts the command; 0, or the errno of a start that failed, with no pipe left open then.
int spawn(const ChildCommand& command, Spawned& child) {
  int out[2], err[2];
  make_pipe(out);
  make_pipe(err);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // File actions run in the child in the order they are added, so the copies to 1 and 2 must be
  // made before the closing of everything from 3 up, which takes the pipes' original numbers with
  // it.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // Only the three standard descriptors reach the child, as from a user's shell: one that the
  // test's own runner left open (ctest's, make's) would stand at a number that the program's
  // own first file should have.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!command.directory.empty()) {
    // The change of directory happens in the child alone; the test's own working directory stays
    // as it is.
    posix_spawn_file_actions_addchdir_np(&actions, command.directory.c_str());
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  // A blocked signal, or one set to be ignored, would otherwise be inherited through exec, and the
  // child would behave differently depending on who started the tests.
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (command.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&attributes, flags);

  // These arrays, and the strings they point into, must last until posix_spawnp returns.
  std::vector<char*> arguments = c_strings(command.argv);
  std::vector<char*> variables;
  if (command.environment) {
    variables = c_strings(*command.environment);
  }
  char** envp = command.environment ? variables.data() : environ;
  // The call returns its error number instead of setting errno, which is why the number is handed
  // on as a value.
  int error = posix_spawnp(&child.pid, command.program.c_str(), &actions, &attributes,
                           arguments.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must give up its write ends. While it held them, the pipes would never reach their
  // end and collect_output would wait until the deadline.
  close(out[1]);
  close(err[1]);
  if (error != 0) {
    close(out[0]);
    close(err[0]);
    return error;
  }
  child.out = out[0];
  child.err = err[0];
  return 0;
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A deadline already passed gives 0, with which poll returns at once; a negative number would
  // make it wait without limit.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads both pipes to their ends; false when the deadline came first.
bool collect_output(const Spawned& child, std::chrono::steady_clock::time_point deadline,
                    ChildRun& run) {
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_pipes = 2;
  char buffer[64 * 1024];
  while (open_pipes > 0) {
    // Both pipes are watched together. If one were read to its end first, a child that filled the
    // other would block, and neither side would go on. The time left is worked out anew on each
    // round, so interruptions do not extend the deadline.
    int ready = poll(fds, 2, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      fail("poll");
    }
    if (ready == 0) {
      return false;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      // Also reached when only a hang-up is reported: the read then returns what is left in the
      // pipe, and 0 once it is empty.
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips negative descriptors, so this stops the watching of one pipe while the other
        // goes on. The descriptor itself stays open for run_child to close. A read error other
        // than an interruption counts as the end too.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  return true;
}

// Waits for the child's end; false when the deadline came first.
bool wait_for_exit(pid_t pid, std::chrono::steady_clock::time_point deadline, int& wait_status) {
  while (true) {
    // waitpid has no time limit, so it is asked without blocking, once a millisecond, until the
    // deadline.
    pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) {
      return true;
    }
    if (done < 0 && errno != EINTR) {
      fail("waitpid");
    }
    if (milliseconds_until(deadline) == 0) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

RunDir::RunDir() {
  // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and it is the
  // directory's path afterwards.
  std::string pattern = (fs::temp_directory_path() / "kelvor-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    fail("mkdtemp");
  }
  path = pattern;
}

RunDir::~RunDir() {
  std::error_code ignored;
  // The overload with an error code does not throw for file system errors, as a destructor must
  // not.
  fs::remove_all(path, ignored);
}

std::string file_of(const ProgramRun& run, const std::string& name) {
  auto found = run.files.find(name);
  return found != run.files.end() ? found->second : "<no such file>";
}

std::string source_file(const std::string& relative_path) {
  return read_bytes(fs::path(source_dir()) / relative_path);
}

void put_file(const RunDir& dir, const std::string& name, std::string_view bytes) {
  fs::path path = in_dir(dir, name);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out a failed open or write while it can still be reported; the stream's
  // destructor would say nothing.
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void make_directory(const RunDir& dir, const std::string& name) {
  fs::create_directories(in_dir(dir, name));
}

void make_symlink(const RunDir& dir, const std::string& name, const std::string& target) {
  fs::create_symlink(target, in_dir(dir, name));
}

void build_directory(const RunDir& dir, const DirListing& entries) {
  for (const auto& [name, bytes] : entries) {
    if (name.ends_with('/')) {
      make_directory(dir, name);
    } else if (name.ends_with('@')) {
      // Unlike the other two kinds, a link does not get its parent directories made for it, so
      // they must exist by now. The entry's bytes are the link's target.
      make_symlink(dir, name.substr(0, name.size() - 1), bytes);
    } else {
      put_file(dir, name, bytes);
    }
  }
}

DirListing list_directory(const RunDir& dir) {
  DirListing listing;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path)) {
    std::string name = entry.path().lexically_relative(dir.path).string();
    // Links are tested first because is_directory follows them: a link to a directory would
    // otherwise be listed as a directory.
    if (entry.is_symlink()) {
      listing[name + "@"] = fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      listing[name + "/"] = "";
    } else {
      listing[name] = read_bytes(entry.path());
    }
  }
  return listing;
}

DirListing sample_inputs() {
  DirListing files;
  for (const char* name : {"columns.dat", "forms.sel", "reports.sel"}) {
    files[name] = source_file(std::string("examples/") + name);
  }
  return files;
}

DirListing sample_outputs() {
  DirListing files;
  for (const char* name : {"kelvor1.dat", "kelvor2.dat", "forms.lod", "reports.lod"}) {
    files[name] = source_file(std::string("tests/golden/sample/") + name);
  }
  return files;
}

std::string golden(const std::string& name) {
  return sample_outputs().at(name);
}

DirListing with(DirListing base, const DirListing& changes) {
  for (const auto& [name, bytes] : changes) {
    // A name already in the base gets the new bytes and a new name is added; nothing can be
    // removed this way.
    base[name] = bytes;
  }
  return base;
}

void expect_run_on_sample(const DirListing& changes, const std::vector<std::string>& argv,
                          int status, const std::string& err, const DirListing& written) {
  DirListing before = with(sample_inputs(), changes);
  RunDir dir;
  build_directory(dir, before);
  ProgramRun run = run_program(dir, argv);
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, err);
  // The expected listing is the directory before the run with `written` laid over it, so an input
  // that was changed or a stray file left behind fails the test as well.
  EXPECT_TRUE(same_files(run.files, with(before, written)));
}

ChildRun run_child(const ChildCommand& command, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  ChildRun run;
  Spawned child;
  run.spawn_error = spawn(command, child);
  if (run.spawn_error != 0) {
    return run;
  }
  int wait_status = 0;
  // The wait begins only when both pipes have ended, and both steps share one deadline. A
  // descendant that keeps a pipe open therefore counts as a timeout even if the child itself has
  // ended.
  bool finished =
      collect_output(child, deadline, run) && wait_for_exit(child.pid, deadline, wait_status);
  if (!finished) {
    run.timed_out = true;
    kill(child.pid, SIGKILL);
    // After the kill the wait may block, as the end is certain; it also keeps the dead process
    // from staying behind as a zombie.
    waitpid(child.pid, &wait_status, 0);
  }
  close(child.out);
  close(child.err);
  if (WIFEXITED(wait_status)) {
    run.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    run.signal = WTERMSIG(wait_status);
  }
  // The child may have ended with status 0 before the kill while a descendant held a pipe. Setting
  // -1 keeps a timeout from passing for a success.
  if (run.timed_out) {
    run.status = -1;
  }
  return run;
}

ProgramRun run_program(const RunDir& dir, const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout) {
  std::string binary = program_path();
  ChildCommand command;
  command.program = binary;
  command.argv = argv;
  command.directory = dir.path;
  // A session of its own has no controlling terminal, so the program draws nothing.
  command.new_session = true;
  ChildRun child = run_child(command, timeout);
  if (child.spawn_error != 0) {
    // fail reads errno, so the number that spawn returned is put there first.
    errno = child.spawn_error;
    fail("posix_spawn " + binary);
  }
  ProgramRun run;
  run.status = child.status;
  run.signal = child.signal;
  run.timed_out = child.timed_out;
  run.out = std::move(child.out);
  run.err = std::move(child.err);
  run.files = list_directory(dir);
  return run;
}

::testing::AssertionResult same_bytes(const std::string& got, const std::string& expected) {
  if (got == expected) {
    return ::testing::AssertionSuccess();
  }
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
    ++at;
  }
  // Shows up to 40 bytes before the difference: one at 100 prints bytes 60 to 159. Where one text
  // is the start of the other, `at` is the shorter one's size, so substr still begins within both.
  std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << got.size() << " bytes where " << expected.size()
         << " were expected, first difference at " << at << ":\n  got      "
         << ::testing::PrintToString(got.substr(from, 100)) << "\n  expected "
         << ::testing::PrintToString(expected.substr(from, 100));
}

::testing::AssertionResult same_files(const DirListing& got, const DirListing& expected) {
  std::string differences;
  for (const auto& [name, bytes] : expected) {
    auto found = got.find(name);
    if (found == got.end()) {
      differences += "\n" + name + ": missing";
    } else if (auto same = same_bytes(found->second, bytes); !same) {
      differences += "\n" + name + ": " + same.message();
    }
  }
  // The first loop finds missing and differing files; this one finds those nobody expected.
  for (const auto& [name, bytes] : got) {
    if (expected.count(name) == 0) {
      differences +=
          "\n" + name + ": not expected, holds " + ::testing::PrintToString(bytes.substr(0, 100));
    }
  }
  if (differences.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the directory differs:" << differences;
}

ChildRun run_in(const RunDir& dir, const std::string& program, std::vector<std::string> argv,
                std::chrono::milliseconds timeout) {
  ChildCommand command;
  command.program = program;
  command.argv = std::move(argv);
  command.directory = dir.path;
  // A failed start is left in the result's spawn_error for the caller to check, where run_program
  // throws.
  return run_child(command, timeout);
}
