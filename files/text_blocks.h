// A listing read a block at a time, and its blocks cut into pieces. A block holds whole lines
// of the file's bytes as read, carriage returns still in them, so that a pass may split it
// into parts done side by side; each part cuts its own bytes into pieces, in place.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "files/huge_pages.h"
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
  HugePages<char> buffers[2];
  int current = 0;
  std::size_t capacity = 0;
  std::size_t size = 0;  // bytes held: the block handed out, then the rest of its last line
  std::size_t handed = 0;
  std::size_t reads = 0;
  bool at_end = false;
};

// Makes the blocks ready for another listing, keeping the buffers.
void text_blocks_restart(TextBlocks& blocks);

// What a read of a listing that may wait for its writer (a pipe, a FIFO) does first: when no
// byte comes for `patience_ms`, it calls `before`, so that the screen shows what has been read
// while the program waits; and again for every signal handled while it goes on waiting, so
// that a program continued after a stop draws its screen at once.
struct Waiting {
  int patience_ms = 0;
  std::function<void()> before;
};

// The next block of `input`, which must be open and not yet read from: a run of whole lines,
// ending after a line feed, or everything that is left at the end of the input. A line longer
// than a block comes in blocks that end at a piece's end, its carriage returns dropped. A
// Ctrl-Z ends the input; a read error ends it too, the piece being read lost, and leaves its
// errno in input.error. Empty at the end. Valid until the call after the next. With `waiting`,
// a read that would wait does as that says first.
std::span<char> read_block(TextInput& input, TextBlocks& blocks, const Waiting* waiting = nullptr);

// The piece of the bytes from `at` to `end` of a block that read_piece would give, `at`
// moved past it. A carriage return right before a line feed is dropped by making it the
// line's end; any other is dropped by moving the bytes behind it up, which brings `end`
// closer. Empty when nothing but carriage returns was left.
std::string_view take_piece(char* bytes, std::size_t& at, std::size_t& end);

// True when the text has no bell and no backspace: every piece cut from it is plain text.
bool plain_text(std::string_view text);
