// The files are read in large blocks; a record cut by the end of a block is carried over to
// the next one.
#include "kelvor_dict/load_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "kelvor_dict/failure.h"

namespace {

constexpr std::size_t block_size = 1 << 20;

struct OpenFile {
  int fd;
  ~OpenFile() { ::close(fd); }
};

int open_for_reading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::size_t read_some(int fd, const std::string& path, char* into, std::size_t room) {
  while (true) {
    ssize_t got = ::read(fd, into, room);
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      fail_with_errno(status_bad_input, path, errno);
    }
  }
}

void read_lines_of(int fd, const std::string& path,
                   const std::function<void(std::string_view, long long)>& visit) {
  OpenFile file{fd};
  auto buffer = std::make_unique_for_overwrite<char[]>(block_size);
  std::size_t capacity = block_size, held = 0;
  long long number = 0;
  while (true) {
    if (held == capacity) {  // one record longer than a block: room for it to go on
      auto bigger = std::make_unique_for_overwrite<char[]>(2 * capacity);
      std::memcpy(bigger.get(), buffer.get(), held);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    std::size_t got = read_some(fd, path, buffer.get() + held, capacity - held);
    std::string_view bytes(buffer.get(), held + got);
    if (got == 0) {
      if (!bytes.empty()) {
        fail_at_line(path, number + 1, "the last record has no line end (CR LF)");
      }
      return;
    }
    std::size_t begin = 0;
    for (std::size_t end; (end = bytes.find('\n', begin)) != std::string_view::npos;
         begin = end + 1) {
      ++number;
      if (end == begin || bytes[end - 1] != '\r') {
        fail_at_line(path, number, "a line feed without a carriage return before it");
      }
      visit(bytes.substr(begin, end - 1 - begin), number);
    }
    held = bytes.size() - begin;
    std::memmove(buffer.get(), buffer.get() + begin, held);
  }
}

// Reads the records of an opened file (a descriptor below 0: one that failed to open, with
// errno set) through their parser.
template <typename Record>
void parse_lines(const std::string& path, int fd, const char* (*parse)(std::string_view, Record&),
                 const std::function<void(const Record&)>& visit) {
  if (fd < 0) {
    fail_with_errno(status_bad_input, path, errno);
  }
  Record record;
  read_lines_of(fd, path, [&](std::string_view line, long long number) {
    if (const char* wrong = parse(line, record)) {
      fail_at_line(path, number, wrong);
    }
    visit(record);
  });
}

}  // namespace

LoadPaths paths_in(const std::string& directory, const LoadPaths& names) {
  auto in = [&](const std::string& name) {
    if (directory.empty() || name.starts_with('/')) {
      return name;
    }
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
  };
  return {in(names.columns), in(names.tables), in(names.forms), in(names.reports)};
}

void fail_at_line(const std::string& path, long long number, const char* what) {
  throw Failure{status_bad_input, path + ":" + std::to_string(number) + ": " + what};
}

void read_lines(const std::string& path,
                const std::function<void(std::string_view, long long)>& visit) {
  int fd = open_for_reading(path);
  if (fd < 0) {
    fail_with_errno(status_bad_input, path, errno);
  }
  read_lines_of(fd, path, visit);
}

void read_columns(const std::string& path, const std::function<void(const ColumnRecord&)>& visit) {
  parse_lines(path, open_for_reading(path), parse_column_record, visit);
}

void read_tables(const std::string& path, const std::function<void(const TableRecord&)>& visit) {
  parse_lines(path, open_for_reading(path), parse_table_record, visit);
}

bool read_usage(const std::string& path, const std::function<void(const UsageRecord&)>& visit) {
  int fd = open_for_reading(path);
  if (fd < 0 && errno == ENOENT) {
    return false;
  }
  parse_lines(path, fd, parse_usage_record, visit);
  return true;
}
