// Whether two names name the same file.
#include "files/same_file.h"

#include <sys/stat.h>

#include <system_error>

namespace fs = std::filesystem;

namespace {

// The path a name would be created at: symbolic links followed, dangling ones included (a
// load file may be a link to a file still to be made), then made absolute and normal.
fs::path created_path(std::string_view name) {
  fs::path path = link_target(name);
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

}  // namespace

fs::path link_target(std::string_view name) {
  fs::path path(name);
  std::error_code error;
  // As many links as the system itself follows before it gives up (ELOOP).
  for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++links) {
    fs::path target = fs::read_symlink(path, error);
    if (error) {
      break;
    }
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

bool same_file(std::string_view a, std::string_view b) {
  // An empty name is no file at all: it cannot be opened.
  if (a.empty() || b.empty()) {
    return false;
  }
  struct stat first, second;
  bool first_exists = stat(std::string(a).c_str(), &first) == 0;
  bool second_exists = stat(std::string(b).c_str(), &second) == 0;
  if (first_exists && second_exists) {
    return S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  if (first_exists || second_exists) {
    return false;
  }
  return created_path(a) == created_path(b);
}

std::string same_file_clash(std::string_view output, std::span<const std::string> others) {
  for (const std::string& other : others) {
    if (same_file(output, other)) {
      return std::string(output) + " is the same file as " + other;
    }
  }
  return {};
}

bool file_exists(std::string_view name) {
  struct stat status;
  return stat(std::string(name).c_str(), &status) == 0;
}

std::string same_file_clash(const RunFile& output, std::span<const RunFile> others) {
  for (const RunFile& other : others) {
    bool same = output.identity && other.identity ? *output.identity == *other.identity
                                                  : same_file(output.name, other.name);
    if (same) {
      return output.name + " is the same file as " + other.name;
    }
  }
  return {};
}
