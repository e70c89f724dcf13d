// The load files: buffered, in DOS text form, their failures kept.
#include "files/load_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "files/file_lock.h"
#include "files/same_file.h"
#include "files/system_calls.h"

namespace {

constexpr std::size_t buffer_size = 1024 * 1024;

constexpr std::size_t first_memory_size = 64 * 1024;

void write_out(LoadFile& file, const char* bytes, std::size_t size) {
  if (file.error == 0) {
    write_retrying(system_calls.write, file.fd, bytes, size, file.error);
  }
}

void grow(LoadFile& file, std::size_t needed) {
  std::size_t capacity = std::max(needed, 2 * file.capacity);
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  std::memcpy(bigger.get(), file.buffer.get(), file.used);
  file.buffer = std::move(bigger);
  file.capacity = capacity;
}

// Makes room in the buffer: a file in memory grows, a real one is written out.
void flush(LoadFile& file) {
  if (file.in_memory) {
    grow(file, file.used + 1);
    return;
  }
  write_out(file, file.buffer.get(), file.used);
  file.used = 0;
}

void append(LoadFile& file, const char* bytes, std::size_t size) {
  while (size > 0) {
    if (file.used == file.capacity) {
      flush(file);
    }
    std::size_t count = std::min(size, file.capacity - file.used);
    std::memcpy(file.buffer.get() + file.used, bytes, count);
    file.used += count;
    bytes += count;
    size -= count;
  }
}

// Room for `size` more bytes in the buffer, flushing it first if need be; false when the
// buffer cannot hold them at all.
bool make_room(LoadFile& file, std::size_t size) {
  if (file.used + size > file.capacity) {
    if (file.in_memory) {
      grow(file, file.used + size);
      return true;
    }
    flush(file);
  }
  return size <= file.capacity;
}

bool writable(const LoadFile& file) {
  return (file.fd >= 0 || file.in_memory) && file.error == 0;
}

}  // namespace

LoadFile::~LoadFile() {
  load_file_close(*this);
}

namespace {

// Opens a load file that exists, for writing, neither creating nor emptying it. False, with
// errno set, when it cannot; a missing one (ENOENT) is left closed, to be made later.
bool open_existing(LoadFile& file, std::string_view name) {
  file.name = std::string(name);
  file.made_at.clear();
  file.fd = system_calls.open(file.name.c_str(), O_WRONLY | O_CLOEXEC, 0);
  return file.fd >= 0 || errno == ENOENT;
}

// Makes a missing load file, exclusively and at the path its links lead to, so that a file
// made is known to be this run's. One that is there after all (made meanwhile, or found under
// another spelling by a file system that folds letter case) is opened as it is.
bool make_missing(LoadFile& file) {
  std::string path = link_target(file.name).string();
  file.fd = system_calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file.fd >= 0) {
    file.made_at = path;
    return true;
  }
  if (errno != EEXIST) {
    return false;
  }
  file.fd = system_calls.open(file.name.c_str(), O_WRONLY | O_CLOEXEC, 0);
  return file.fd >= 0;
}

// Closes a load file of a set that failed, and removes it again if the set made it, as long as
// its name still stands for the file made.
void give_up(LoadFile& file) {
  if (file.fd < 0) {
    return;
  }
  std::optional<FileIdentity> made = open_file_identity(file.fd);
  if (!file.made_at.empty() && made && made == named_file_identity(file.made_at)) {
    unlink(file.made_at.c_str());
  }
  system_calls.close(file.fd);
  file.fd = -1;
  file.made_at.clear();
}

// Only a regular file has anything to empty; a device or a FIFO is written as it is. A file
// already empty is left alone: truncating it all the same makes ext4 write it out when it is
// closed, as for a file rewritten in place, which was measured to cost 4% of a run. False, with
// errno set, when it cannot be emptied.
bool empty(const LoadFile& file) {
  struct stat status;
  return fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0 ||
         ftruncate(file.fd, 0) == 0;
}

// The first file of the set, among those open, that is the same file as an input or as an
// open file before it.
std::optional<LoadFileSetFailure> clash_in_set(std::span<LoadFile* const> files,
                                               std::span<const RunFile> inputs) {
  std::vector<RunFile> others(inputs.begin(), inputs.end());
  for (std::size_t at = 0; at < files.size(); ++at) {
    if (files[at]->fd < 0) {
      continue;
    }
    RunFile file = load_file_as_run_file(*files[at]);
    if (std::string clash = same_file_clash(file, others); !clash.empty()) {
      return LoadFileSetFailure{at, 0, std::move(clash)};
    }
    others.push_back(std::move(file));
  }
  return std::nullopt;
}

void start_writing(LoadFile& file) {
  file.made_at.clear();
  file.buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
  file.capacity = buffer_size;
  file.used = 0;
  file.error = 0;
  file.in_memory = false;
}

}  // namespace

bool load_file_open(LoadFile& file, std::string_view name) {
  LoadFile* files[] = {&file};
  std::string_view names[] = {name};
  std::optional<LoadFileSetFailure> failure = load_files_open(files, names, {});
  if (failure) {
    errno = failure->error;
  }
  return !failure;
}

std::optional<LoadFileSetFailure> load_files_open(std::span<LoadFile* const> files,
                                                  std::span<const std::string_view> names,
                                                  std::span<const RunFile> inputs) {
  auto fail = [&](LoadFileSetFailure failure) {
    for (LoadFile* file : files) {
      give_up(*file);
    }
    return failure;
  };
  for (std::size_t at = 0; at < files.size(); ++at) {
    if (!open_existing(*files[at], names[at])) {
      return fail({at, errno, {}});
    }
  }
  // Compared before anything is made, and again once everything is: a file made may turn out
  // to be one that was there under another name.
  if (std::optional<LoadFileSetFailure> clash = clash_in_set(files, inputs)) {
    return fail(*clash);
  }
  for (std::size_t at = 0; at < files.size(); ++at) {
    if (files[at]->fd < 0 && !make_missing(*files[at])) {
      return fail({at, errno, {}});
    }
  }
  if (std::optional<LoadFileSetFailure> clash = clash_in_set(files, inputs)) {
    return fail(*clash);
  }
  for (std::size_t at = 0; at < files.size(); ++at) {
    if (!lock_file_for_the_run(files[at]->fd)) {
      return fail({at, EWOULDBLOCK, {}});
    }
  }
  for (std::size_t at = 0; at < files.size(); ++at) {
    if (!empty(*files[at])) {
      return fail({at, errno, {}});
    }
  }
  for (LoadFile* file : files) {
    start_writing(*file);
  }
  return std::nullopt;
}

RunFile load_file_as_run_file(const LoadFile& file) {
  return {file.name, open_file_identity(file.fd)};
}

std::optional<LoadFileSetFailure> load_file_empty_if_there(std::string_view name,
                                                           std::span<const RunFile> others) {
  RunFile there{std::string(name), named_file_identity(name)};
  if (!there.identity || !same_file_clash(there, others).empty()) {
    return std::nullopt;
  }
  LoadFile file;
  file.name = there.name;
  // Should a FIFO have taken the file's place meanwhile, opening it does not wait for a reader.
  file.fd = system_calls.open(file.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (file.fd < 0) {
    return errno == ENOENT || errno == ENXIO ? std::nullopt
                                             : std::optional(LoadFileSetFailure{0, errno, {}});
  }
  std::optional<LoadFileSetFailure> failure;
  if (open_file_identity(file.fd) != there.identity) {
    // Another file came under the name meanwhile: not the one found, and left alone.
  } else if (!lock_file_for_the_run(file.fd)) {
    failure = LoadFileSetFailure{0, EWOULDBLOCK, {}};
  } else if (!empty(file)) {
    failure = LoadFileSetFailure{0, errno, {}};
  }
  system_calls.close(file.fd);
  file.fd = -1;
  return failure;
}

void load_file_open_in_memory(LoadFile& file) {
  file.fd = -1;
  file.in_memory = true;
  file.used = 0;
  file.error = 0;
  if (file.capacity == 0) {
    file.buffer = std::make_unique_for_overwrite<char[]>(first_memory_size);
    file.capacity = first_memory_size;
  }
}

std::string_view load_file_bytes(const LoadFile& file) {
  return {file.buffer.get(), file.used};
}

void load_file_write_stored(LoadFile& file, std::string_view bytes) {
  if (!writable(file)) {
    return;
  }
  if (file.used + bytes.size() <= file.capacity || file.in_memory) {
    append(file, bytes.data(), bytes.size());
    return;
  }
  // Too much for the buffer: what it holds goes first, then the bytes straight from where
  // they stand.
  flush(file);
  if (bytes.size() < file.capacity / 2) {
    append(file, bytes.data(), bytes.size());
  } else {
    write_out(file, bytes.data(), bytes.size());
  }
}

void load_file_write(LoadFile& file, std::string_view text) {
  if (!writable(file)) {
    return;
  }
  while (!text.empty()) {
    std::size_t line_feed = text.find('\n');
    if (line_feed == std::string_view::npos) {
      append(file, text.data(), text.size());
      return;
    }
    append(file, text.data(), line_feed);
    append(file, "\r\n", 2);
    text.remove_prefix(line_feed + 1);
  }
}

char* load_file_room_slowly(LoadFile& file, std::size_t size) {
  if (!writable(file) || !make_room(file, size)) {
    return nullptr;
  }
  char* room = file.buffer.get() + file.used;
  file.used += size;
  return room;
}

void load_file_close(LoadFile& file) {
  if (file.fd < 0) {
    file.in_memory = false;
    return;
  }
  if (file.error == 0) {
    flush(file);
  }
  if (system_calls.close(file.fd) != 0 && file.error == 0 && errno != EINTR) {
    file.error = errno;
  }
  file.fd = -1;
  file.buffer.reset();
  file.capacity = 0;
}
