// A listing opened for reading as a DOS text file. It is read a block at a time
// (text_blocks.h) and cut into pieces of at most 76 characters: carriage returns are dropped
// wherever they stand and a Ctrl-Z ends the input. A piece ends after its line feed, after its
// 76th character or at the end of the input, whichever comes first: a longer line arrives in
// two or more pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t piece_size = 76;

struct TextInput {
  int fd = -1;
  std::string name;
  int error = 0;  // errno of a read that failed; the input ended there
  // Not a regular file (a pipe, a FIFO, a terminal): a read may wait for its writer.
  bool may_wait = false;
};

// Returns false, with errno set, when the file is missing, cannot be opened or is a
// directory.
bool text_input_open(TextInput& input, std::string_view name);

void text_input_close(TextInput& input);

// Drops the carriage returns of the bytes in place and returns how many bytes are left.
std::size_t drop_carriage_returns(char* bytes, std::size_t size);
