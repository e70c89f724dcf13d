// A listing read a large block at a time, for passes that split their work into parts done
// side by side. A block holds whole lines of the file's bytes as read, carriage returns
// still in them: each part cuts its own bytes, in place, into the same pieces that read_piece
// gives (take_piece).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "files/text_input.h"

// How big the blocks are, and from what size a block is worth splitting.
struct BlockSizes {
  std::size_t block = 4 * 1024 * 1024;
  // The first block is small, and each of the next few four times the one before: the start
  // of a listing is read alone, and quickly, and the work on it soon goes on beside the
  // reading of the next.
  std::size_t first = 64 * 1024;
  std::size_t split_from = 256 * 1024;
};

struct TextBlocks {
  BlockSizes sizes;
  // Two buffers in turn: a block stays valid while the next one is read. They are kept from
  // listing to listing (see text_blocks_restart).
  struct Free {
    void operator()(char* bytes) const;
  };
  std::unique_ptr<char[], Free> buffers[2];
  int current = 0;
  std::size_t capacity = 0;
  std::size_t size = 0;  // bytes held: the block handed out, then the rest of its last line
  std::size_t handed = 0;
  std::size_t reads = 0;
  bool at_end = false;
};

// Makes the blocks ready for another listing, keeping the buffers.
void text_blocks_restart(TextBlocks& blocks);

// The next block of `input`, which must be open and not yet read from: a run of whole lines,
// ending after a line feed, or everything that is left at the end of the input. A line longer
// than a block comes in blocks that end at a piece's end, its carriage returns dropped. A
// Ctrl-Z ends the input; a read error ends it too, the piece being read lost, and leaves its
// errno in input.error. Empty at the end. Valid until the call after the next.
std::span<char> read_block(TextInput& input, TextBlocks& blocks);

// The piece of the bytes from `at` to `end` of a block that read_piece would give, `at`
// moved past it. A carriage return right before a line feed is dropped by making it the
// line's end; any other is dropped by moving the bytes behind it up, which brings `end`
// closer. Empty when nothing but carriage returns was left.
std::string_view take_piece(char* bytes, std::size_t& at, std::size_t& end);

// True when the text has no bell and no backspace: every piece cut from it is plain text.
bool plain_text(std::string_view text);
