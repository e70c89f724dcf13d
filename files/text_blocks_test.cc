// Tests of the blocks and their pieces against the pieces by the rules, for every block size, read
// and read error.
#include "files/text_blocks.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/system_calls.h"
#include "files/text_input.h"
#include "testing/listing_pieces.h"
#include "testing/scoped_calls.h"
#include "testing/scratch_dir.h"

namespace {

// The pieces of text without carriage returns, cut the plain way: a piece ends after its line
// feed, after its 76th character or at the end of the text, whichever comes first.
std::string_view next_piece(std::string_view text, std::size_t at) {
  std::size_t window = std::min(text.size() - at, piece_size);
  const void* line_feed = std::memchr(text.data() + at, '\n', window);
  std::size_t size =
      line_feed != nullptr
          ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - (text.data() + at)) + 1
          : window;
  return text.substr(at, size);
}

using Blocks = std::vector<std::string>;

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// How the reads behave: at most `most_per_read` bytes a read, like a pipe; a failure with
// EIO once `fail_after` bytes have been read; an EINTR every `interrupt_every` reads.
struct ReadPlan {
  std::size_t most_per_read = unlimited;
  std::size_t fail_after = unlimited;
  std::size_t interrupt_every = 0;
};

// The reads are served from a copy of the file, so that millions of small reads stay quick.
struct PlannedReads {
  ReadPlan plan;
  std::string file;
  std::size_t delivered = 0;
  std::size_t calls = 0;
  std::mt19937 random{11};
};
PlannedReads planned;

ssize_t planned_read(int, void* buffer, size_t size) {
  ++planned.calls;
  if (planned.plan.interrupt_every != 0 && planned.calls % planned.plan.interrupt_every == 0) {
    errno = EINTR;
    return -1;
  }
  if (planned.delivered >= planned.plan.fail_after) {
    errno = EIO;
    return -1;
  }
  std::size_t want = std::min(size, planned.plan.fail_after - planned.delivered);
  if (planned.plan.most_per_read != unlimited) {
    want = std::min(want, 1 + planned.random() % planned.plan.most_per_read);
  }
  want = std::min(want, planned.file.size() - planned.delivered);
  std::memcpy(buffer, planned.file.data() + planned.delivered, want);
  planned.delivered += want;
  return static_cast<ssize_t>(want);
}

SystemCalls with_planned_reads() {
  SystemCalls calls = system_calls;
  calls.read = planned_read;
  return calls;
}

// Puts the planned reads in place of the real ones for as long as it lives.
struct PlannedReadsInPlace {
  ScopedSystemCalls in_place{with_planned_reads()};
  PlannedReadsInPlace(const ReadPlan& plan, const std::string& file) {
    planned = PlannedReads{};
    planned.plan = plan;
    planned.file = file;
  }
  void restart() {
    planned.delivered = planned.calls = 0;
    planned.random.seed(11);
  }
};

struct Outcome {
  Pieces pieces;
  int error = 0;
};

// The pieces and the error that reading the bytes must give by the rules alone, when reads fail
// once `fail_after` bytes have been read.
Outcome expected_outcome(const std::string& bytes, std::size_t fail_after = unlimited) {
  std::size_t read = std::min(bytes.size(), fail_after);
  bool failed = read == fail_after && before_ctrl_z(bytes).size() >= read;
  return {reference_pieces(std::string_view(bytes).substr(0, read), failed), failed ? EIO : 0};
}

std::string shown(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= ' ' && c < 127 && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  return text;
}

// Where two runs of pieces first differ, or "" when they do not: the whole runs are too long
// to read in a failure.
std::string first_difference(const Pieces& got, const Pieces& expected) {
  std::size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) {
    ++i;
  }
  if (i == got.size() && i == expected.size()) {
    return "";
  }
  return "piece " + std::to_string(i) + " of " + std::to_string(expected.size()) + ": got [" +
         (i < got.size() ? shown(got[i]) : "<none>") + "], expected [" +
         (i < expected.size() ? shown(expected[i]) : "<none>") + "]";
}

// The pieces of a block, its carriage returns dropped first, cut one after another by
// next_piece.
Pieces next_pieces(std::string block) {
  std::string_view text(block.data(), drop_carriage_returns(block.data(), block.size()));
  Pieces pieces;
  for (std::size_t at = 0; at < text.size();) {
    std::string_view piece = next_piece(text, at);
    pieces.emplace_back(piece);
    at += piece.size();
  }
  return pieces;
}

// The pieces of a block as take_piece cuts them, in place. An empty piece may come only
// when nothing but carriage returns was left, and then ends the block; it is kept, marked,
// when it comes anywhere else.
Pieces taken_pieces(char* bytes, std::size_t size) {
  Pieces pieces;
  for (std::size_t at = 0, end = size; at < end;) {
    std::string_view piece = take_piece(bytes, at, end);
    if (!piece.empty()) {
      pieces.emplace_back(piece);
    } else if (at != end) {
      pieces.emplace_back("<empty piece before the end>");
    }
  }
  return pieces;
}

// The blocks of the file as read_block hands them out (carriage returns still in), and the
// pieces cut from them in the two ways a part of a pass may cut them: carriage returns
// dropped first, then next_piece; or take_piece on the block itself, as a part does.
struct BlockOutcome {
  Blocks blocks;
  Pieces pieces;
  Pieces taken;
  int error = 0;
  // A block whose bytes changed while the next one was read, which its part may still be
  // cutting into pieces.
  std::string overwritten;
};

// Reads the listing with `blocks`, which may have read others before, as a pass does.
BlockOutcome pieces_by_blocks(const std::string& name, const BlockSizes& sizes,
                              std::size_t file_size, TextBlocks& blocks) {
  TextInput input;
  EXPECT_TRUE(text_input_open(input, name));
  blocks.sizes = sizes;
  text_blocks_restart(blocks);
  BlockOutcome outcome;
  std::span<char> previous;
  std::string previous_bytes;
  // Every block but the last holds a byte of the file: more blocks than bytes is a hang.
  for (std::size_t count = 0; count <= file_size + 2; ++count) {
    std::span<char> block = read_block(input, blocks);
    if (std::string(previous.data(), previous.size()) != previous_bytes &&
        outcome.overwritten.empty()) {
      outcome.overwritten = "block " + std::to_string(count - 1);
    }
    if (block.empty()) {
      break;
    }
    outcome.blocks.emplace_back(block.data(), block.size());
    Pieces pieces = next_pieces(outcome.blocks.back());
    outcome.pieces.insert(outcome.pieces.end(), pieces.begin(), pieces.end());
    pieces = taken_pieces(block.data(), block.size());
    outcome.taken.insert(outcome.taken.end(), pieces.begin(), pieces.end());
    previous = block;
    previous_bytes.assign(block.data(), block.size());
  }
  EXPECT_TRUE(read_block(input, blocks).empty()) << "a block after the end";
  outcome.error = input.error;
  text_input_close(input);
  return outcome;
}

BlockOutcome pieces_by_blocks(const std::string& name, const BlockSizes& sizes,
                              std::size_t file_size) {
  TextBlocks blocks;
  return pieces_by_blocks(name, sizes, file_size, blocks);
}

// A block ends after a line feed, unless it is the last one or holds whole pieces of a line
// longer than the block: a multiple of 76 characters, carriage returns already dropped.
std::string misshapen_block(const Blocks& blocks) {
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    const std::string& block = blocks[i];
    bool ends_a_line = block.back() == '\n';
    bool whole_pieces = block.size() % piece_size == 0 && block.find('\r') == std::string::npos &&
                        block.find('\n') == std::string::npos;
    if (!ends_a_line && !whole_pieces) {
      return "block " + std::to_string(i) + " of " + std::to_string(blocks.size()) + ": " +
             block.substr(0, 100);
    }
  }
  return "";
}

std::string sizes_text(const BlockSizes& sizes) {
  return "block " + std::to_string(sizes.block) + ", first read " + std::to_string(sizes.first);
}

std::vector<BlockSizes> many_sizes() {
  std::vector<BlockSizes> all;
  for (std::size_t block : {77, 78, 100, 150, 1000, 64 * 1024}) {
    for (std::size_t first :
         {std::size_t{1}, std::size_t{5}, std::size_t{76}, std::size_t{77}, BlockSizes{}.first}) {
      BlockSizes sizes;
      sizes.block = block;
      sizes.first = first;
      all.push_back(sizes);
    }
  }
  return all;
}

// Bytes of a listing with everything that can go wrong in it: lines short and long (some
// around multiples of 76), CR LF and LF ends, lone carriage returns anywhere, runs of them,
// NUL, bell and high bytes, sometimes a Ctrl-Z and sometimes no line feed at the end.
std::string random_listing(std::mt19937& random, std::size_t lines, bool with_ctrl_z) {
  const char characters[] = {'a', 'b', ' ', '"', ',', '\0', '\xff', '\x80', '\t', '\a'};
  std::string bytes;
  for (std::size_t line = 0; line < lines; ++line) {
    std::size_t length;
    switch (random() % 6) {
      case 0:
        length = random() % 4;
        break;
      case 1:
        length = piece_size * (1 + random() % 3) - 2 + random() % 5;
        break;
      case 2:
        length = random() % 400;
        break;
      case 3:
        length = random() % 8 == 0 ? 1000 + random() % 2000 : random() % 80;
        break;
      default:
        length = random() % 80;
    }
    for (std::size_t i = 0; i < length; ++i) {
      std::uint32_t dice = random() % 100;
      bytes += dice < 4    ? '\r'
               : dice < 50 ? static_cast<char>('a' + i % 26)
                           : characters[dice % std::size(characters)];
    }
    if (random() % 10 == 0) {
      bytes += std::string(1 + random() % 200, '\r');
    }
    switch (random() % 5) {
      case 0:
        bytes += '\n';
        break;
      case 1:
        bytes += "\r\r\n";
        break;
      default:
        bytes += "\r\n";
    }
    if (with_ctrl_z && random() % 300 == 0) {
      bytes += '\x1A';
    }
  }
  switch (random() % 3) {
    case 0:
      bytes.pop_back();  // no line feed at the end
      break;
    case 1:
      bytes += "tail\r";
      break;
  }
  return bytes;
}

// Carriage returns on the bytes where reads end and the next start: those of the first reads,
// which grow four times from one to the next, and of a block.
std::string returns_at_read_ends(std::string bytes, const BlockSizes& sizes) {
  for (std::size_t at : {sizes.first, 5 * sizes.first, 21 * sizes.first, sizes.block,
                         sizes.first + sizes.block, 2 * sizes.block}) {
    for (std::size_t near = at - 1; near <= at + 1; ++near) {
      if (near < bytes.size() && bytes[near] != '\x1A') {
        bytes[near] = '\r';
      }
    }
  }
  return bytes;
}

// The pieces cut from the blocks, for each of the sizes, are those of the rules.
void expect_same_pieces(const std::string& bytes, const std::string& what) {
  write_file("listing", bytes);
  Outcome expected = expected_outcome(bytes);
  // The blocks read the same bytes from memory: a regular file's reads, without the cost of
  // hundreds of thousands of system calls.
  PlannedReadsInPlace reads(ReadPlan{}, bytes);
  for (const BlockSizes& sizes : many_sizes()) {
    reads.restart();
    BlockOutcome got = pieces_by_blocks("listing", sizes, bytes.size());
    ASSERT_EQ(first_difference(got.pieces, expected.pieces), "")
        << what << ", " << sizes_text(sizes);
    ASSERT_EQ(first_difference(got.taken, expected.pieces), "")
        << "take_piece, " << what << ", " << sizes_text(sizes);
    EXPECT_EQ(got.error, expected.error) << what << ", " << sizes_text(sizes);
    EXPECT_EQ(misshapen_block(got.blocks), "") << what << ", " << sizes_text(sizes);
    EXPECT_EQ(got.overwritten, "") << what << ", " << sizes_text(sizes);
  }
}

TEST(TextBlocks, ExactBlocksAndPieces) {
  ScratchDir dir;
  const std::string a48(48, 'a'), a64(64, 'a'), a76(76, 'a'), a200(200, 'a');
  const std::string short_lines = [] {
    std::string lines;
    for (int i = 0; i < 20; ++i) {
      lines += "short\n";
    }
    return lines;
  }();
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t block, first;
    Blocks blocks;
    Pieces pieces;
  };
  const std::size_t big = BlockSizes{}.block, first = BlockSizes{}.first;
  const Case cases[] = {
      {"empty file", "", 77, first, {}, {}},
      {"one block of whole lines",
       "one\r\ntwo\n",
       big,
       first,
       {"one\r\ntwo\n"},
       {"one\n", "two\n"}},
      {"no line feed at the end", "one\ntwo", 77, first, {"one\n", "two"}, {"one\n", "two"}},
      {"a block ends after its last line feed",
       short_lines,
       77,
       first,
       {short_lines.substr(0, 72), short_lines.substr(72)},
       Pieces(20, "short\n")},
      {"the first read is small",
       "ab\ncd\nef\n",
       77,
       5,
       {"ab\n", "cd\nef\n"},
       {"ab\n", "cd\n", "ef\n"}},
      {"a line longer than the block",
       a200 + "\n",
       77,
       first,
       {a76, a76, a48 + "\n"},
       {a76, a76, a48 + "\n"}},
      {"a long line's carriage returns do not count",
       std::string(40, 'a') + "\r" + std::string(100, 'a') + "\r\n",
       77,
       first,
       {a76, a64 + "\r\n"},
       {a76, a64 + "\n"}},
      {"a carriage return ends a full block", a76 + "\r\n", 77, first, {a76, "\n"}, {a76, "\n"}},
      {"a long line without a line feed at the end", a76 + a76, 77, first, {a76, a76}, {a76, a76}},
      {"a block of carriage returns only",
       std::string(77, '\r') + "x\r\n",
       77,
       first,
       {"x\r\n"},
       {"x\n"}},
      {"carriage returns only, to the end: no piece at all",
       std::string(100, '\r'),
       77,
       first,
       {std::string(23, '\r')},
       {}},
      {"Ctrl-Z first",
       "\x1A"
       "one\n",
       77,
       first,
       {},
       {}},
      {"carriage returns after the last line feed: no empty piece at the end",
       "x\r\n\r\r",
       big,
       first,
       {"x\r\n", "\r\r"},
       {"x\n"}},
      {"Ctrl-Z in a line", "one\ntw\x1Ao\nthree\n", big, first, {"one\ntw"}, {"one\n", "tw"}},
      {"NUL and high bytes are characters",
       std::string("a\0\xff\r\n", 5),
       77,
       first,
       {std::string("a\0\xff\r\n", 5)},
       {std::string("a\0\xff\n", 4)}},
  };
  for (const Case& c : cases) {
    write_file("listing", c.bytes);
    BlockSizes sizes;
    sizes.block = c.block;
    sizes.first = c.first;
    BlockOutcome got = pieces_by_blocks("listing", sizes, c.bytes.size());
    EXPECT_EQ(got.blocks, c.blocks) << c.what;
    EXPECT_EQ(got.pieces, c.pieces) << c.what;
    EXPECT_EQ(got.taken, c.pieces) << c.what;
    EXPECT_EQ(got.pieces, reference_pieces(c.bytes)) << c.what;
    EXPECT_EQ(got.error, 0) << c.what;
  }
}

TEST(TextBlocks, RandomListingsGiveThePiecesOfTheRules) {
  ScratchDir dir;
  std::mt19937 random(5);
  std::vector<std::string> listings;
  for (int round = 0; round < 24; ++round) {
    listings.push_back(random_listing(random, 5 + random() % 150, round % 3 == 0));
  }
  // Several blocks long, so that their ends fall inside lines too.
  listings.push_back(random_listing(random, 2200, false));
  for (std::size_t i = 0; i < listings.size(); ++i) {
    expect_same_pieces(listings[i], "listing " + std::to_string(i));
    for (std::size_t block : {77, 100, 1000}) {
      BlockSizes sizes;
      sizes.block = block;
      sizes.first = block == 100 ? 5 : 76;
      expect_same_pieces(
          returns_at_read_ends(listings[i], sizes),
          "listing " + std::to_string(i) + " with CRs at the read ends of " + sizes_text(sizes));
    }
  }
}

TEST(TextBlocks, LinesOfEveryLengthOnEveryBoundary) {
  ScratchDir dir;
  std::string bytes;
  for (std::size_t length = 0; length <= 320; ++length) {
    bytes += std::string(length, static_cast<char>('a' + length % 26)) + "\r\n";
  }
  expect_same_pieces(bytes, "every length");
}

// The blocks of a run are kept from listing to listing: each listing, whatever ended the one
// before (its end, a Ctrl-Z, a read error, a long line, being left unread), gives the pieces
// of the rules.
TEST(TextBlocks, ListingsOneAfterAnotherWithTheSameBlocks) {
  ScratchDir dir;
  std::mt19937 random(13);
  struct Listing {
    std::string bytes;
    std::size_t fail_after;
  };
  std::vector<Listing> listings = {
      {std::string(500, 'a'), unlimited},
      {"one\r\ntwo\r\n", unlimited},
      {"stop\x1A" + std::string(300, 'b') + "\n", unlimited},
      {std::string(200, 'c') + "\r\nrest\r\n", 150},
      {"", unlimited},
      {"last\r\n", unlimited},
  };
  for (int i = 0; i < 4; ++i) {
    std::string bytes = random_listing(random, 20 + random() % 40, false);
    listings.push_back({bytes, i % 2 ? bytes.size() / 2 : unlimited});
  }
  for (const BlockSizes& sizes : many_sizes()) {
    TextBlocks blocks;
    for (std::size_t i = 0; i < listings.size(); ++i) {
      if (i == 1) {
        // A listing left after its first block: the rest of its lines stay behind.
        write_file("left", "x\n" + std::string(100000, 'y') + "\n");
        TextInput input;
        ASSERT_TRUE(text_input_open(input, "left"));
        blocks.sizes = sizes;
        text_blocks_restart(blocks);
        EXPECT_FALSE(read_block(input, blocks).empty());
        text_input_close(input);
      }
      const Listing& listing = listings[i];
      write_file("listing", listing.bytes);
      ReadPlan plan;
      plan.fail_after = listing.fail_after;
      PlannedReadsInPlace reads(plan, listing.bytes);
      Outcome expected = expected_outcome(listing.bytes, listing.fail_after);
      reads.restart();
      BlockOutcome got = pieces_by_blocks("listing", sizes, listing.bytes.size(), blocks);
      std::string what = "listing " + std::to_string(i) + ", " + sizes_text(sizes);
      ASSERT_EQ(first_difference(got.pieces, expected.pieces), "") << what;
      ASSERT_EQ(first_difference(got.taken, expected.pieces), "") << "take_piece, " << what;
      EXPECT_EQ(got.error, expected.error) << what;
      EXPECT_EQ(misshapen_block(got.blocks), "") << what;
    }
  }
}

TEST(TextBlocks, ExactBlocksBeforeAReadError) {
  ScratchDir dir;
  const std::string a76(76, 'a'), a200(200, 'a');
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t fail_after;
    Blocks blocks;
    Pieces pieces;
  };
  const Case cases[] = {
      {"the line being read is lost",
       "one\r\ntwo\r\nthree\r\n",
       13,
       {"one\r\ntwo\r\n"},
       {"one\n", "two\n"}},
      {"a carriage return before the line feed not yet read",
       "one\r\ntwo\r",
       9,
       {"one\r\n"},
       {"one\n"}},
      {"the whole pieces of a long line stay", a200 + "\n", 180, {a76 + a76}, {a76, a76}},
      {"a long line's carriage returns do not count",
       std::string(100, 'a') + "\r\r" + std::string(60, 'a') + "\n",
       154,
       {a76 + a76},
       {a76, a76}},
      {"nothing read", "one\n", 0, {}, {}},
  };
  for (const Case& c : cases) {
    write_file("listing", c.bytes);
    ReadPlan plan;
    plan.fail_after = c.fail_after;
    PlannedReadsInPlace reads(plan, c.bytes);
    BlockSizes sizes;
    sizes.block = 1000;
    BlockOutcome got = pieces_by_blocks("listing", sizes, c.bytes.size());
    EXPECT_EQ(got.blocks, c.blocks) << c.what;
    EXPECT_EQ(got.pieces, c.pieces) << c.what;
    EXPECT_EQ(got.taken, c.pieces) << c.what;
    EXPECT_EQ(got.error, EIO) << c.what;
    EXPECT_EQ(expected_outcome(c.bytes, c.fail_after).pieces, c.pieces) << c.what;
  }
}

// A read that fails part way: the pieces complete before it come, the piece being read is
// lost, as the rules say, and the error is kept.
TEST(TextBlocks, ReadErrorLosesThePieceBeingRead) {
  ScratchDir dir;
  std::mt19937 random(9);
  std::vector<std::string> listings = {
      std::string(300, 'a') + "\r\n" + "next\r\n",
      std::string(76, 'a') + "\r" + std::string(76, 'b') + "\r\n",
      "one\r\ntwo\r\nthree\r\n",
  };
  for (int round = 0; round < 6; ++round) {
    listings.push_back(random_listing(random, 30 + random() % 60, false));
  }
  for (const std::string& bytes : listings) {
    write_file("listing", bytes);
    std::vector<std::size_t> fail_afters = {0, 1, 75, 76, 77, 152, 153, 303};
    for (int i = 0; i < 12; ++i) {
      fail_afters.push_back(random() % bytes.size());
    }
    for (std::size_t fail_after : fail_afters) {
      if (fail_after >= bytes.size()) {
        continue;
      }
      for (std::size_t most_per_read : {unlimited, std::size_t{7}}) {
        ReadPlan plan;
        plan.fail_after = fail_after;
        plan.most_per_read = most_per_read;
        PlannedReadsInPlace reads(plan, bytes);
        Outcome expected = expected_outcome(bytes, fail_after);
        ASSERT_EQ(expected.error, EIO);
        for (const BlockSizes& sizes : many_sizes()) {
          reads.restart();
          BlockOutcome got = pieces_by_blocks("listing", sizes, bytes.size());
          std::string what = "failing after " + std::to_string(fail_after) + " bytes, " +
                             sizes_text(sizes) + ", " + bytes.substr(0, 40);
          ASSERT_EQ(first_difference(got.pieces, expected.pieces), "") << what;
          ASSERT_EQ(first_difference(got.taken, expected.pieces), "") << "take_piece, " << what;
          EXPECT_EQ(got.error, EIO) << what;
          EXPECT_EQ(misshapen_block(got.blocks), "") << what;
        }
      }
    }
  }
}

// A pipe gives a few bytes a read, and a signal may interrupt a read: the pieces are the same.
TEST(TextBlocks, ShortAndInterruptedReadsGiveTheSamePieces) {
  ScratchDir dir;
  std::mt19937 random(3);
  for (int round = 0; round < 6; ++round) {
    std::string bytes = random_listing(random, 20 + random() % 80, round % 2 == 0);
    write_file("listing", bytes);
    Outcome expected = expected_outcome(bytes);
    ReadPlan plan;
    plan.most_per_read = 7;
    plan.interrupt_every = round % 2 ? 5 : 0;
    PlannedReadsInPlace reads(plan, bytes);
    for (const BlockSizes& sizes : many_sizes()) {
      reads.restart();
      BlockOutcome got = pieces_by_blocks("listing", sizes, bytes.size());
      ASSERT_EQ(first_difference(got.pieces, expected.pieces), "")
          << "round " << round << ", " << sizes_text(sizes);
      ASSERT_EQ(first_difference(got.taken, expected.pieces), "")
          << "take_piece, round " << round << ", " << sizes_text(sizes);
      EXPECT_EQ(got.error, 0);
      EXPECT_EQ(misshapen_block(got.blocks), "") << sizes_text(sizes);
    }
  }
}

// A read from a pipe that has nothing to give first waits quietly, then says that it is about
// to wait, once a read; a file that keeps no reader waiting never says so.
TEST(TextBlocks, ReadThatWouldWaitSaysSoFirst) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "one\ntwo\n", 8), 8);
  TextInput input;
  input.fd = ends[0];
  input.may_wait = true;
  TextBlocks blocks;
  text_blocks_restart(blocks);
  int told = 0;
  Waiting waiting{1, [&] {
                    ++told;
                    // The writer goes while the reader waits: the input ends.
                    close(ends[1]);
                  }};
  std::span<char> block = read_block(input, blocks, &waiting);
  EXPECT_EQ(std::string(block.data(), block.size()), "one\ntwo\n");
  EXPECT_EQ(told, 0) << "the bytes were there";
  EXPECT_TRUE(read_block(input, blocks, &waiting).empty());
  EXPECT_EQ(told, 1);
  close(ends[0]);
}

// A signal while the read waits on (a stop and a continue, in the program) tells the waiting
// again, at once, rather than when the next byte comes.
TEST(TextBlocks, SignalWhileTheReadWaitsTellsAgain) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  struct sigaction on_signal {
  }, previous{};
  on_signal.sa_handler = [](int) {};
  on_signal.sa_flags = SA_RESTART;
  sigemptyset(&on_signal.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &on_signal, &previous), 0);
  TextInput input;
  input.fd = ends[0];
  input.may_wait = true;
  TextBlocks blocks;
  text_blocks_restart(blocks);
  const pthread_t reader = pthread_self();
  std::atomic<int> told{0};
  std::thread signaller;
  Waiting waiting{1, [&] {
                    if (++told == 1) {
                      signaller = std::thread([&] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        pthread_kill(reader, SIGUSR1);
                        // Should the signal not end the wait, a line does, a while later.
                        for (int waited = 0; waited < 2000 && told < 2; ++waited) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                        if (told < 2) {
                          EXPECT_EQ(write(ends[1], "unsignalled\n", 12), 12);
                        }
                      });
                    } else {
                      EXPECT_EQ(write(ends[1], "late\n", 5), 5);
                    }
                  }};
  std::span<char> block = read_block(input, blocks, &waiting);
  signaller.join();
  EXPECT_EQ(std::string(block.data(), block.size()), "late\n");
  EXPECT_EQ(told, 2);
  sigaction(SIGUSR1, &previous, nullptr);
  close(ends[0]);
  close(ends[1]);
}

TEST(TextBlocks, DropCarriageReturns) {
  struct Case {
    std::string bytes, left;
  };
  const Case cases[] = {
      {"", ""},
      {"no returns\n", "no returns\n"},
      {"\r", ""},
      {"\r\r\r", ""},
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"\ra\r\rb\r", "ab"},
      {std::string("\0\r\xff", 3), std::string("\0\xff", 2)},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    bytes.resize(drop_carriage_returns(bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, c.left) << c.bytes;
  }
}

// A block cut into pieces both ways: carriage returns dropped, then next_piece; and
// take_piece on the bytes as read.
TEST(TextBlocks, CuttingABlockIntoPieces) {
  const std::string a75(75, 'a'), a76(76, 'a');
  struct Case {
    std::string block;
    Pieces pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"one\ntwo", {"one\n", "two"}},
      {"one\r\ntwo\r\n", {"one\n", "two\n"}},
      {"\n\r\n", {"\n", "\n"}},
      {a75 + "\n", {a75 + "\n"}},
      {a75 + "\r\n", {a75 + "\n"}},
      {a76 + "\n", {a76, "\n"}},
      {a76 + "\r\n", {a76, "\n"}},
      {a76 + "ab", {a76, "ab"}},
      {"a\rb\r\r\nc\r", {"ab\n", "c"}},
      {"\r\r\r", {}},
      {"x\n\r", {"x\n"}},
      {std::string(40, 'a') + "\r" + std::string(40, 'a') + "\r\n", {a76, "aaaa\n"}},
      {std::string("\0\n\0", 3), {std::string("\0\n", 2), std::string(1, '\0')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_pieces(c.block), c.pieces) << c.block;
    std::string bytes = c.block;
    EXPECT_EQ(taken_pieces(bytes.data(), bytes.size()), c.pieces) << c.block;
  }
}

TEST(TextBlocks, PlainText) {
  struct Case {
    std::string text;
    bool plain;
  };
  const Case cases[] = {
      {"", true},
      {std::string("a\0\t\x1b\xff\n", 6), true},
      {"ring\a\n", false},
      {"back\bspace\n", false},
      {std::string(1000, 'x') + "\b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain_text(c.text), c.plain) << c.text.substr(0, 20);
  }
}

}  // namespace
