// Signals that end the program are caught only while a temporary file exists, and only to
// remove it: the handler then ends the program by the same signal.
#include "kelvor_dict/output_file.h"

#include <fcntl.h>
#include <libgen.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/same_file.h"
#include "files/system_calls.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/progress.h"

namespace {

constexpr std::size_t flush_at = 1 << 20;

// The temporary file for the signal handler, which may use nothing but plain memory.
char pending_temporary[PATH_MAX + 1];
volatile sig_atomic_t temporary_pending = 0;

extern "C" void remove_temporary_and_die(int signal_number) {
  if (temporary_pending) {
    ::unlink(pending_temporary);
  }
  progress_erase_for_signal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

void watch_signals(const std::string& temporary) {
  if (temporary.size() > PATH_MAX) {
    return;
  }
  std::memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
  temporary_pending = 1;
  for (int signal_number : ending_signals) {
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

void stop_watching() {
  temporary_pending = 0;
  for (int signal_number : ending_signals) {
    ::signal(signal_number, SIG_DFL);
  }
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

// The file a target names: where it links to when it is a link to an existing file.
std::string resolved(const std::string& target) {
  struct stat link {};
  if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      std::string path = real;
      std::free(real);
      return path;
    }
  }
  return target;
}

std::string directory_of(const std::string& path) {
  std::string copy = path;
  return ::dirname(copy.data());
}

std::string base_of(const std::string& path) {
  std::string copy = path;
  return ::basename(copy.data());
}

mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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
  if (!temporary.empty()) {
    ::close(fd);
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
  output.path = resolved(target);
  std::string temporary = directory_of(output.path) + "/." + base_of(output.path) + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    fail_with_errno(status_output_failed, target, errno);
  }
  output.fd = fd;
  output.temporary = temporary;
  watch_signals(temporary);
  struct stat existing {};
  mode_t mode =
      ::stat(output.path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : new_file_mode();
  if (::fchmod(fd, mode) != 0) {
    fail_with_errno(status_output_failed, target, errno);
  }
}

void commit_output(OutputFile& output) {
  if (output.temporary.empty()) {
    return;
  }
  if (::fsync(output.fd) != 0) {
    fail_with_errno(status_output_failed, output.target, errno);
  }
  int fd = output.fd;
  output.fd = -1;
  if (::close(fd) != 0) {
    fail_with_errno(status_output_failed, output.target, errno);
  }
  if (::rename(output.temporary.c_str(), output.path.c_str()) != 0) {
    fail_with_errno(status_output_failed, output.target, errno);
  }
  output.temporary.clear();
  stop_watching();
  // The rename itself survives a crash once the directory is on disk too.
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
