// A listing read as a DOS text file, in pieces of at most 76 characters. Carriage returns are
// dropped wherever they stand and a Ctrl-Z ends the input. A piece ends after its line feed,
// after its 76th character or at the end of the input, whichever comes first: a longer line
// arrives in two or more pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::size_t piece_size = 76;

struct TextInput {
  int fd = -1;
  std::string name;
  std::unique_ptr<char[]> buffer;
  std::size_t begin = 0, end = 0;  // the bytes read but not yet handed out
  // One bit per byte of the buffer: where the line feeds and the carriage returns stand.
  std::unique_ptr<std::uint64_t[]> breaks;
  bool at_end = false;
  // No bell or backspace in the bytes held: every piece from them is plain text, with no
  // control code but its line feed.
  bool plain = false;
  int error = 0;  // errno of a read that failed; the input ended there
};

// Returns false, with errno set, when the file is missing, cannot be opened or is a
// directory.
bool text_input_open(TextInput& input, std::string_view name);

// The next piece, valid until the next call; false at the end of the input. A read error
// ends the input as its end would, and the piece being read is lost.
bool read_piece(TextInput& input, std::string_view& piece);

// Up to `count` next pieces, all valid until the next call; 0 at the end of the input.
std::size_t read_pieces(TextInput& input, std::string_view* pieces, std::size_t count);

void text_input_close(TextInput& input);

// Drops the carriage returns of the bytes in place and returns how many bytes are left.
std::size_t drop_carriage_returns(char* bytes, std::size_t size);
