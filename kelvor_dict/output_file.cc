// The signal handlers are installed only while a file of the output has a name that the run
// must remove: the temporary file where the file system has no unnamed files, and the moment
// between linking an unnamed file under a temporary name and renaming it over the target. A
// signal the program was started to ignore stays ignored.
#include "kelvor_dict/output_file.h"

#include <fcntl.h>
#include <libgen.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "files/same_file.h"
#include "files/system_calls.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/progress.h"

namespace {

constexpr std::size_t flush_at = 1 << 20;

// Every signal whose default action ends the process. SIGKILL and SIGSTOP cannot be caught;
// the real-time signals are added where they are installed.
constexpr int ending_signals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The one name the handler removes, and the actions it replaced. The handler may use nothing
// but plain memory; the program writes one output at a time.
struct Watch {
  char name[PATH_MAX + 1];
  volatile sig_atomic_t pending = 0;
  std::array<struct sigaction, _NSIG> previous{};
  std::array<bool, _NSIG> installed{};
};
Watch watch;

extern "C" void remove_temporary_and_die(int signal_number) {
  if (watch.pending) {
    ::unlink(watch.name);
  }
  progress_erase_for_signal();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Blocked until the handler returns, then delivered with its default action: the program
  // ends by the signal, and its parent sees that.
  ::raise(signal_number);
}

template <typename Visit>
void for_each_ending_signal(Visit&& visit) {
  for (int signal_number : ending_signals) {
    visit(signal_number);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
}

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for_each_ending_signal([&](int signal_number) { sigaddset(&set, signal_number); });
  return set;
}

// Held while a name is made and recorded, so that no handler runs between the two.
struct SignalsHeld {
  sigset_t before;
  SignalsHeld() {
    sigset_t set = ending_set();
    ::sigprocmask(SIG_BLOCK, &set, &before);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
};

void start_watching(const std::string& name) {
  // A longer name is no file: every call on it failed with ENAMETOOLONG.
  if (name.size() <= PATH_MAX) {
    std::memcpy(watch.name, name.c_str(), name.size() + 1);
    watch.pending = 1;
  }
  for_each_ending_signal([](int signal_number) {
    struct sigaction& previous = watch.previous[static_cast<std::size_t>(signal_number)];
    // Only a signal that ends the program now: one ignored since the start (nohup, trap ''
    // INT) stays ignored, and one that another part catches to go on (a test harness's
    // alarm) stays theirs. The progress line's handler ends the program, as this one does.
    if (::sigaction(signal_number, nullptr, &previous) != 0 ||
        (previous.sa_flags & SA_SIGINFO) != 0 ||
        (previous.sa_handler != SIG_DFL && !progress_signal_handler(previous.sa_handler))) {
      return;
    }
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_mask = ending_set();
    watch.installed[static_cast<std::size_t>(signal_number)] =
        ::sigaction(signal_number, &action, nullptr) == 0;
  });
}

void stop_watching() {
  watch.pending = 0;
  for_each_ending_signal([](int signal_number) {
    auto at = static_cast<std::size_t>(signal_number);
    if (watch.installed[at]) {
      ::sigaction(signal_number, &watch.previous[at], nullptr);
      watch.installed[at] = false;
    }
  });
}

const char* kind_refused(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "is a directory";
  }
  if (S_ISFIFO(mode)) {
    return "is a FIFO";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "is a device";
  }
  return S_ISSOCK(mode) ? "is a socket" : "is not a regular file";
}

std::string directory_of(const std::string& path) {
  std::string copy = path;
  return ::dirname(copy.data());
}

mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A name in the directory that nothing else uses yet, short whatever the target's length:
// ".kelvor-dict-" and six random letters or digits.
std::string temporary_name(const std::string& directory) {
  constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Early in a boot the pool may not be ready: the clock is random enough for a name
    // that is tried again when it is taken.
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::memcpy(random, &now.tv_nsec, std::min(sizeof random, sizeof now.tv_nsec));
  }
  std::string name = directory + "/.kelvor-dict-";
  for (unsigned char byte : random) {
    name += letters[byte % (sizeof letters - 1)];
  }
  return name;
}

// A file system without unnamed files: the kernel knows no O_TMPFILE (EISDIR), or the file
// system does not have them (EOPNOTSUPP).
bool unnamed_files_unsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int open_named_temporary(OutputFile& output, const std::string& directory, mode_t mode) {
  SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name(directory);
    int fd = system_calls.open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      output.temporary = name;
      start_watching(name);
      return fd;
    }
    if (errno != EEXIST) {
      return -1;
    }
  }
  return -1;
}

// Gives the unnamed file a name: through its descriptor, which needs a privilege, else
// through /proc, which the system gives every process.
int link_unnamed(int fd, const std::string& name) {
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
    return 0;
  }
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

// The unnamed file put in the target's place: linked as the target when there is none, else
// linked under a temporary name and renamed over it, which replaces it at once.
void put_unnamed_in_place(OutputFile& output) {
  if (link_unnamed(output.fd, output.path) == 0) {
    return;
  }
  if (errno != EEXIST) {
    fail_with_errno(status_output_failed, output.target, errno);
  }
  {
    SignalsHeld held;
    std::string directory = directory_of(output.path);
    for (int attempt = 0; output.temporary.empty(); ++attempt) {
      std::string name = temporary_name(directory);
      if (link_unnamed(output.fd, name) == 0) {
        output.temporary = name;
        start_watching(name);
      } else if (errno != EEXIST || attempt == 100) {
        fail_with_errno(status_output_failed, output.target, errno);
      }
    }
  }
  if (::rename(output.temporary.c_str(), output.path.c_str()) != 0) {
    fail_with_errno(status_output_failed, output.target, errno);
  }
}

void write_all(OutputFile& output, std::string_view bytes) {
  int error = 0;
  write_retrying(::write, output.fd, bytes.data(), bytes.size(), error);
  if (error != 0) {
    fail_with_errno(status_output_failed, output_name(output), error);
  }
}

}  // namespace

OutputFile::~OutputFile() {
  if (target.empty() || committed) {
    return;
  }
  if (fd >= 0) {
    ::close(fd);  // an unnamed file goes with its last descriptor
  }
  if (!temporary.empty()) {
    ::unlink(temporary.c_str());
    stop_watching();
  }
}

void check_target(const std::string& target, const std::vector<std::string>& inputs) {
  struct stat file {};
  if (target.empty() || ::stat(target.c_str(), &file) != 0) {
    return;
  }
  if (!S_ISREG(file.st_mode)) {
    throw Failure{status_bad_input,
                  target + ": " + kind_refused(file.st_mode) + ", not a file that can be replaced"};
  }
  if (std::string clash = same_file_clash(target, inputs); !clash.empty()) {
    throw Failure{status_bad_input, clash};
  }
}

void begin_output(OutputFile& output, const std::string& target) {
  output.target = target;
  if (target.empty()) {
    output.fd = STDOUT_FILENO;
    return;
  }
  output.path = link_target(target).string();
  std::string directory = directory_of(output.path);
  struct stat existing {};
  mode_t mode =
      ::stat(output.path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : new_file_mode();
  output.fd = system_calls.open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (output.fd < 0 && unnamed_files_unsupported(errno)) {
    output.fd = open_named_temporary(output, directory, mode);
  }
  if (output.fd < 0) {
    fail_with_errno(status_output_failed, target, errno);
  }
  if (::fchmod(output.fd, mode) != 0) {
    fail_with_errno(status_output_failed, target, errno);
  }
}

void commit_output(OutputFile& output) {
  if (output.target.empty()) {
    return;
  }
  if (::fsync(output.fd) != 0) {
    fail_with_errno(status_output_failed, output.target, errno);
  }
  if (output.temporary.empty()) {
    put_unnamed_in_place(output);
  } else if (::rename(output.temporary.c_str(), output.path.c_str()) != 0) {
    fail_with_errno(status_output_failed, output.target, errno);
  }
  output.temporary.clear();
  stop_watching();
  int fd = output.fd;
  output.fd = -1;
  output.committed = true;
  if (::close(fd) != 0) {
    fail_with_errno(status_output_failed, output.target, errno);
  }
  // The new name itself survives a crash once the directory is on disk too.
  int directory = ::open(directory_of(output.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
}

std::string output_name(const OutputFile& output) {
  return output.target.empty() ? "standard output" : output.target;
}

void write_text(TextWriter& writer, std::string_view text) {
  writer.buffer.append(text);
  if (writer.buffer.size() >= flush_at) {
    flush_text(writer);
  }
}

void flush_text(TextWriter& writer) {
  write_all(writer.output, writer.buffer);
  if (writer.progress != nullptr) {
    progress_add(*writer.progress, writer.buffer.size());
  }
  writer.buffer.clear();
}
