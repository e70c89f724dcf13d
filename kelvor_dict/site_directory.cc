// A directory cannot be renamed over a directory that holds files, so the new site and the
// old one trade places in one step (renameat2 with RENAME_EXCHANGE) and the old one is then
// removed under the temporary name: at every moment the target is one whole site.
#include "kelvor_dict/site_directory.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "files/system_calls.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/progress.h"

namespace {

namespace fs = std::filesystem;

// A signal that would end the program while a temporary site exists only says so here: the
// next file written fails, the run unwinds as from any failure, the temporary site is removed,
// and then the program ends by that signal. Removing a tree of files is no work for a handler.
volatile sig_atomic_t site_interrupted = 0;

extern "C" void note_site_interrupted(int signal_number) {
  site_interrupted = signal_number;
}

constexpr int site_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct SiteWatch {
  struct sigaction previous[std::size(site_signals)];
  bool installed[std::size(site_signals)] = {};
} site_watch;

void watch_site_signals() {
  for (std::size_t i = 0; i < std::size(site_signals); ++i) {
    struct sigaction& previous = site_watch.previous[i];
    // A signal ignored since the start stays ignored; the progress line's handler ends the
    // program too, and is taken over.
    if (::sigaction(site_signals[i], nullptr, &previous) != 0 ||
        (previous.sa_handler != SIG_DFL && !progress_signal_handler(previous.sa_handler))) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = note_site_interrupted;
    sigemptyset(&action.sa_mask);
    site_watch.installed[i] = ::sigaction(site_signals[i], &action, nullptr) == 0;
  }
}

// Puts the previous handlers back and, when a signal came, ends the program by it.
void stop_watching_site_signals() {
  for (std::size_t i = 0; i < std::size(site_signals); ++i) {
    if (site_watch.installed[i]) {
      ::sigaction(site_signals[i], &site_watch.previous[i], nullptr);
      site_watch.installed[i] = false;
    }
  }
  if (int signal_number = site_interrupted; signal_number != 0) {
    progress_erase_for_signal();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
}

void fail_if_interrupted() {
  if (site_interrupted != 0) {
    throw Failure{status_output_failed, "interrupted"};
  }
}

std::string beside(const std::string& target) {
  fs::path path = fs::path(target).lexically_normal();
  if (!path.has_filename()) {
    path = path.parent_path();
  }
  fs::path name = "." + path.filename().string() + ".XXXXXX";
  return (path.parent_path().empty() ? name : path.parent_path() / name).string();
}

bool holds_files(const std::string& directory) {
  std::error_code error;
  return fs::directory_iterator(directory, error) != fs::directory_iterator();
}

mode_t current_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Where the file system cannot exchange two names: the old site is moved aside first, which
// leaves a moment with no site at the target but never a mixed one.
int replace_by_moving_aside(SiteDirectory& site) {
  std::string aside = site.temporary + ".old";
  if (::rename(site.target.c_str(), aside.c_str()) != 0) {
    return -1;
  }
  if (::rename(site.temporary.c_str(), site.target.c_str()) != 0) {
    int error = errno;
    ::rename(aside.c_str(), site.target.c_str());
    errno = error;
    return -1;
  }
  site.temporary = aside;
  return 0;
}

void remove_tree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
}

}  // namespace

SiteDirectory::~SiteDirectory() {
  if (fd >= 0) {
    ::close(fd);
  }
  if (!temporary.empty()) {
    remove_tree(temporary);
  }
  stop_watching_site_signals();
}

void begin_site(SiteDirectory& site, const std::string& target) {
  struct stat status {};
  if (::stat(target.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) {
      throw Failure{status_bad_input, target + ": is not a directory"};
    }
    std::string mark = target + "/" + std::string(site_mark);
    if (holds_files(target) && ::access(mark.c_str(), F_OK) != 0) {
      throw Failure{status_bad_input,
                    target + ": holds files and is no site of kelvor-dict; not replaced"};
    }
  }
  std::string name = beside(target);
  watch_site_signals();
  if (::mkdtemp(name.data()) == nullptr) {
    fail_with_errno(status_output_failed, name, errno);
  }
  site.target = target;
  site.temporary = name;
  // mkdtemp makes the directory for its owner alone; a site is read by whoever may.
  ::chmod(name.c_str(), 0777 & ~current_umask());
  site.fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (site.fd < 0) {
    fail_with_errno(status_output_failed, name, errno);
  }
}

void make_site_directory(const SiteDirectory& site, const std::string& name) {
  if (::mkdirat(site.fd, name.c_str(), 0777) != 0) {
    fail_with_errno(status_output_failed, site.temporary + "/" + name, errno);
  }
}

void write_site_file(const SiteDirectory& site, const std::string& name, std::string_view bytes) {
  fail_if_interrupted();
  int fd = ::openat(site.fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    write_retrying(system_calls.write, fd, bytes.data(), bytes.size(), error);
    if (::close(fd) != 0 && error == 0) {
      error = errno;
    }
  }
  if (error != 0) {
    fail_with_errno(status_output_failed, site.temporary + "/" + name, error);
  }
}

void commit_site(SiteDirectory& site) {
  write_site_file(site, std::string(site_mark),
                  "This directory is a web site written by kelvor-dict html; the next run "
                  "replaces it whole.\n");
  if (::syncfs(site.fd) != 0) {
    fail_with_errno(status_output_failed, site.temporary, errno);
  }
  ::close(site.fd);
  site.fd = -1;
  fail_if_interrupted();
  struct stat status {};
  bool replacing = ::stat(site.target.c_str(), &status) == 0;
  int result = replacing ? ::renameat2(AT_FDCWD, site.temporary.c_str(), AT_FDCWD,
                                       site.target.c_str(), RENAME_EXCHANGE)
                         : ::rename(site.temporary.c_str(), site.target.c_str());
  if (result != 0 && replacing && (errno == EINVAL || errno == ENOSYS)) {
    result = replace_by_moving_aside(site);
  }
  if (result != 0) {
    fail_with_errno(status_output_failed, site.target, errno);
  }
  if (!replacing) {
    site.temporary.clear();
  }
  // The old site, now under the temporary name, goes with the destructor.
}
