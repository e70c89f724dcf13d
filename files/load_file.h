// A load file: a DOS text file written through a buffer, each line feed stored as a carriage
// return and a line feed. A failed write or close is remembered, not lost: the first
// failure's errno stays in `error`, and nothing more is written to the file after it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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
};

// Creates the file, or empties an existing one, having taken the run's lock on it (see
// lock_file_for_the_run). Returns false, with errno set, when it can do neither (a directory
// or a read-only file, say); errno is EWOULDBLOCK when another run holds the file, which is
// then left as it was.
bool load_file_open(LoadFile& file, std::string_view name);

// The two steps of load_file_open, for a run that takes several files before it empties any:
// opens or creates the file and takes its lock, then empties it. load_file_empty fails, with
// errno set and the file closed, when the file cannot be emptied.
bool load_file_open_unemptied(LoadFile& file, std::string_view name);
bool load_file_empty(LoadFile& file);

// A load file that only gathers its bytes in memory, for one part of a pass done beside the
// others: load_file_bytes gives them, to be written in order to the real file. Opened again,
// it starts empty and keeps its memory for the next part.
void load_file_open_in_memory(LoadFile& file);
std::string_view load_file_bytes(const LoadFile& file);

void load_file_write(LoadFile& file, std::string_view text);

// Writes bytes that are already in the file's form, line feeds stored as CR LF.
void load_file_write_stored(LoadFile& file, std::string_view bytes);

// Writes a record of three fields: each field in double quotes, commas between the fields, a
// line feed after the last. Field text is written unchanged, without escaping. The same
// bytes as building the record and writing it with load_file_write, without the building.
void load_file_write_record(LoadFile& file, std::string_view first, std::string_view second,
                            std::string_view third);

// Writes what the buffer holds and closes the file. Closing a file that is not open does
// nothing.
void load_file_close(LoadFile& file);
