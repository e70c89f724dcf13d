// A load file: a DOS text file written through a buffer, each line feed stored as a carriage
// return and a line feed. A failed write or close is remembered, not lost: the first
// failure's errno stays in `error`, and nothing more is written to the file after it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_identity.h"

struct LoadFile {
  LoadFile() = default;
  LoadFile(const LoadFile&) = delete;
  // A file still open when it goes, as when the run runs out of memory, is closed with what
  // its buffer holds.
  ~LoadFile();

  int fd = -1;
  std::string name;
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t used = 0;
  int error = 0;
  // Kept in memory, not written to a file: the buffer grows to hold everything.
  bool in_memory = false;
  // Where this run made the file, while a set that fails may still remove it; empty for a
  // file that was there before.
  std::string made_at;
};

// Creates the file, or empties an existing one, having taken the run's lock on it (see
// lock_file_for_the_run). Returns false, with errno set, when it can do neither (a directory
// or a read-only file, say); errno is EWOULDBLOCK when another run holds the file, which is
// then left as it was. The one file of load_files_open.
bool load_file_open(LoadFile& file, std::string_view name);

// Why a set of load files did not open: which file of the set, and the errno of its failure
// (EWOULDBLOCK when another run holds it), or the clash ("c.dat is the same file as a.dat")
// when it is the same file as an input or as an earlier file of the set.
struct LoadFileSetFailure {
  std::size_t file;
  int error;
  std::string clash;
};

// Opens the load files of a pass, `names[i]` into `*files[i]`, so that a set that fails leaves
// every file as it was and creates none: the files that exist are opened first, without being
// created or emptied; those missing are created only once all the others have opened; each
// opened file's identity is compared with `inputs` and with the files before it in the set;
// then every file is locked, and only then are they emptied. On a failure the files are
// closed and those the set created removed again.
std::optional<LoadFileSetFailure> load_files_open(std::span<LoadFile* const> files,
                                                  std::span<const std::string_view> names,
                                                  std::span<const RunFile> inputs);

// The run's record of an open load file: its name and identity.
RunFile load_file_as_run_file(const LoadFile& file);

// Empties the load file of a listing that is not there, so that a run's load files always
// describe that run: a regular file that is none of `others` is locked and emptied; a missing
// name is not created, and anything else (a device, a FIFO, another file of the run) is left
// as it is. Returns the failure as load_files_open does, its file 0.
std::optional<LoadFileSetFailure> load_file_empty_if_there(std::string_view name,
                                                           std::span<const RunFile> others);

// A load file that only gathers its bytes in memory, for one part of a pass done beside the
// others: load_file_bytes gives them, to be written in order to the real file. Opened again,
// it starts empty and keeps its memory for the next part.
void load_file_open_in_memory(LoadFile& file);
std::string_view load_file_bytes(const LoadFile& file);

void load_file_write(LoadFile& file, std::string_view text);

// Writes bytes that are already in the file's form, line feeds stored as CR LF.
void load_file_write_stored(LoadFile& file, std::string_view bytes);

// Room for `size` more bytes at the end of the buffer, for a caller that builds them there,
// already in the file's form: where they go, counted as written. nullptr when the file takes
// no more writes or its buffer cannot hold that many at once; the caller then writes them
// otherwise. The records' writers build records in it (records/load_record.h).
char* load_file_room_slowly(LoadFile& file, std::size_t size);
inline char* load_file_room(LoadFile& file, std::size_t size) {
  if (file.used + size <= file.capacity && file.error == 0 && (file.fd >= 0 || file.in_memory)) {
    char* room = file.buffer.get() + file.used;
    file.used += size;
    return room;
  }
  return load_file_room_slowly(file, size);
}

// Writes what the buffer holds and closes the file. Closing a file that is not open does
// nothing.
void load_file_close(LoadFile& file);
