// The files are read in large blocks; a record cut by the end of a block is carried over to
// the next one.
#include "kelvor_dict/load_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "kelvor_dict/failure.h"
#include "kelvor_dict/progress.h"
#include "kelvor_dict/shown_text.h"
#include "kelvor_dict/utf8_text.h"

namespace {

constexpr std::size_t block_size = 1 << 20;

int open_for_reading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A shared lock, without waiting, on a regular file (a run locks only those). A file system
// without locks gives none, and the file is read all the same.
void lock_shared(int fd, const std::string& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return;
  }
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    throw Failure{status_bad_input, path + ": being written by a kelvor run"};
  }
}

// The file opened and locked; -1 for a usage file that may be missing and is.
int open_load_file(const std::string& path, bool may_be_missing) {
  int fd = open_for_reading(path);
  if (fd < 0) {
    if (may_be_missing && errno == ENOENT) {
      return -1;
    }
    fail_with_errno(status_bad_input, path, errno);
  }
  lock_shared(fd, path);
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

std::size_t slot_of(const KnownColumns& known, std::uint64_t name) {
  // The bytes mixed (Fibonacci hashing), so that names alike in their first bytes spread.
  return static_cast<std::size_t>((name * 0x9E3779B97F4A7C15ULL) >> 20) & (known.slots.size() - 1);
}

// The address of the slot of the column name whose 8 bytes stand at `at` in the line, or of
// any slot.
const std::uint64_t* slot_for_line(const KnownColumns& known, std::string_view line,
                                   std::size_t at) {
  std::uint64_t name = 0;
  std::memcpy(&name, line.data() + at,
              std::min(sizeof name, line.size() - std::min(at, line.size())));
  return &known.slots[slot_of(known, name)];
}

// With `known`, the slot of each line's column name (8 bytes at `name_at`) is fetched some
// lines ahead of the line's turn: the check of a column then finds it in the cache, rather
// than waiting on memory for every record. The ends of a block's lines are found first, once.
template <typename Visit>
void read_lines_of(int fd, const std::string& path, Visit&& visit, Progress* progress = nullptr,
                   const KnownColumns* known = nullptr, std::size_t name_at = 0) {
  constexpr std::size_t lines_ahead = 16;
  auto buffer = std::make_unique_for_overwrite<char[]>(block_size);
  std::size_t capacity = block_size, held = 0;
  long long number = 0;
  std::vector<std::size_t> ends;
  while (true) {
    if (held == capacity) {  // one record longer than a block: room for it to go on
      // The buffer holds the longest record and its CR LF at most.
      if (capacity == longest_record + 2) {
        fail_at_line(path, number + 1,
                     "a record longer than " + std::to_string(longest_record >> 20) +
                         " MiB, more than a load file holds");
      }
      capacity = std::min(2 * capacity, longest_record + 2);
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      std::memcpy(bigger.get(), buffer.get(), held);
      buffer = std::move(bigger);
    }
    std::size_t got = read_some(fd, path, buffer.get() + held, capacity - held);
    if (progress != nullptr) {
      progress_add(*progress, got);
    }
    std::string_view bytes(buffer.get(), held + got);
    if (got == 0) {
      if (!bytes.empty()) {
        fail_at_line(path, number + 1, "the last record has no line end (CR LF)");
      }
      return;
    }
    ends.clear();
    for (std::size_t at = 0, end; (end = bytes.find('\n', at)) != std::string_view::npos;
         at = end + 1) {
      ends.push_back(end);
    }
    auto line_start = [&](std::size_t line) { return line == 0 ? 0 : ends[line - 1] + 1; };
    bool fetch = known != nullptr && !known->slots.empty();
    for (std::size_t line = 0; fetch && line < lines_ahead && line < ends.size(); ++line) {
      __builtin_prefetch(slot_for_line(*known, bytes.substr(line_start(line)), name_at));
    }
    std::size_t begin = 0;
    for (std::size_t line = 0; line < ends.size(); ++line) {
      if (fetch && line + lines_ahead < ends.size()) {
        __builtin_prefetch(
            slot_for_line(*known, bytes.substr(line_start(line + lines_ahead)), name_at));
      }
      std::size_t end = ends[line];
      ++number;
      if (end == begin || bytes[end - 1] != '\r') {
        fail_at_line(path, number, "a line feed without a carriage return before it");
      }
      visit(bytes.substr(begin, end - 1 - begin), number);
      begin = end + 1;
    }
    held = bytes.size() - begin;
    std::memmove(buffer.get(), buffer.get() + begin, held);
  }
}

// `name_at`: where a record's column name stands, which the set's known columns hold or get.
template <typename Record, typename Visit>
void parse_lines(const LoadSet& set, int fd, const std::string& path,
                 const char* (*parse)(std::string_view, Record&), Visit&& visit,
                 std::size_t name_at = 0) {
  struct stat status;
  if (set.progress != nullptr && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    set.progress->total = static_cast<std::uint64_t>(status.st_size);
  }
  Record record;
  read_lines_of(
      fd, path,
      [&](std::string_view line, long long number) {
        if (const char* wrong = parse(line, record)) {
          fail_at_line(path, number, wrong);
        }
        visit(record, number);
      },
      set.progress, name_at == 0 ? nullptr : &set.known, name_at);
}

// A name of at most 8 bytes as stored: padded with blanks to 8.
std::uint64_t stored_name(std::string_view name) {
  char bytes[8];
  std::memset(bytes, ' ', sizeof bytes);
  // A blank name, trimmed to nothing, may have no bytes to copy from.
  name.copy(bytes, sizeof bytes);
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

bool find_or_place(KnownColumns& known, std::uint64_t name, bool place) {
  std::size_t mask = known.slots.size() - 1;
  std::size_t at = slot_of(known, name);
  for (; known.slots[at] != 0; at = (at + 1) & mask) {
    if (known.slots[at] == name) {
      return true;
    }
  }
  if (place) {
    known.slots[at] = name;
    ++known.count;
  }
  return false;
}

void add_known(KnownColumns& known, std::string_view name) {
  std::uint64_t stored = stored_name(name);
  if (stored == 0) {
    known.zero_name = true;
    return;
  }
  // At most half full, so that a lookup stays a probe or two.
  if (2 * (known.count + 1) > known.slots.size()) {
    std::vector<std::uint64_t> old(std::max<std::size_t>(1024, 2 * known.slots.size()), 0);
    old.swap(known.slots);
    known.count = 0;
    for (std::uint64_t kept : old) {
      if (kept != 0) {
        find_or_place(known, kept, true);
      }
    }
  }
  find_or_place(known, stored, true);
}

bool is_known(KnownColumns& known, std::string_view name) {
  std::uint64_t stored = stored_name(name);
  if (stored == 0) {
    return known.zero_name;
  }
  return !known.slots.empty() && find_or_place(known, stored, false);
}

// A record that no whole run writes: kelvor writes a table record for a column it has written,
// and a usage record for a line whose column name, 8 characters as they stand, is one of the
// columns; when the listing started no column at all, the one name it finds is 8 blanks.
void check_column(LoadSet& set, const std::string& path, long long number, std::string_view column,
                  std::size_t width) {
  bool known = width == column_record_name.width &&
               (is_known(set.known, column) ||
                (column.empty() && set.known.count == 0 && !set.known.zero_name));
  if (!known) {
    std::string shown = column.empty() ? "(blank)" : terminal_text(utf8_of(column));
    fail_at_line(path, number, "column " + shown + " is not in " + set.paths.columns);
  }
}

bool read_usage_of(LoadSet& set, int fd, const std::string& path,
                   const std::function<void(const UsageRecord&)>& visit) {
  if (fd < 0) {
    return false;
  }
  parse_lines<UsageRecord>(
      set, fd, path, parse_usage_record,
      [&](const UsageRecord& record, long long number) {
        check_column(set, path, number, record.column, record.column_width);
        visit(record);
      },
      usage_record_column.at);
  return true;
}

void close_load_files(LoadSet& set) {
  for (int* fd : {&set.columns_fd, &set.tables_fd, &set.forms_fd, &set.reports_fd}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

}  // namespace

LoadPaths paths_in(const std::string& directory, const LoadPaths& names) {
  auto in = [&](const std::string& name) {
    if (directory.empty() || name.starts_with('/')) {
      return name;
    }
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
  };
  LoadPaths paths = names;
  paths.columns = in(names.columns);
  paths.tables = in(names.tables);
  paths.forms = in(names.forms);
  paths.reports = in(names.reports);
  return paths;
}

LoadSet::LoadSet(const LoadPaths& load_paths) : paths(load_paths) {
  // Every file opened and locked before the first record is read: the set is one run's.
  try {
    columns_fd = open_load_file(paths.columns, false);
    tables_fd = open_load_file(paths.tables, false);
    forms_fd = open_load_file(paths.forms, !paths.forms_named);
    reports_fd = open_load_file(paths.reports, !paths.reports_named);
  } catch (...) {
    close_load_files(*this);
    throw;
  }
}

LoadSet::~LoadSet() {
  close_load_files(*this);
}

void fail_at_line(const std::string& path, long long number, const std::string& what) {
  throw Failure{status_bad_input, path + ":" + std::to_string(number) + ": " + what};
}

void read_lines(const std::string& path,
                const std::function<void(std::string_view, long long)>& visit) {
  int fd = open_load_file(path, false);
  struct Closed {
    int fd;
    ~Closed() { ::close(fd); }
  } closed{fd};
  read_lines_of(fd, path, visit);
}

void read_columns(LoadSet& set, const std::function<void(const ColumnRecord&)>& visit) {
  parse_lines<ColumnRecord>(
      set, set.columns_fd, set.paths.columns, parse_column_record,
      [&](const ColumnRecord& record, long long) {
        add_known(set.known, record.name);
        visit(record);
      },
      column_record_name.at);
}

void read_tables(LoadSet& set, const std::function<void(const TableRecord&)>& visit) {
  parse_lines<TableRecord>(
      set, set.tables_fd, set.paths.tables, parse_table_record,
      [&](const TableRecord& record, long long number) {
        check_column(set, set.paths.tables, number, record.column, table_record_column.width);
        visit(record);
      },
      table_record_column.at);
}

bool read_forms(LoadSet& set, const std::function<void(const UsageRecord&)>& visit) {
  return read_usage_of(set, set.forms_fd, set.paths.forms, visit);
}

bool read_reports(LoadSet& set, const std::function<void(const UsageRecord&)>& visit) {
  return read_usage_of(set, set.reports_fd, set.paths.reports, visit);
}
