// Tests of reading a listing into pieces: their lengths, carriage returns, Ctrl-Z and read errors.
#include "files/text_input.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/system_calls.h"
#include "testing/listing_pieces.h"
#include "testing/scoped_calls.h"
#include "testing/scratch_dir.h"

namespace {

// The pieces of the bytes, read as a pass reads them.
Pieces pieces_of(const std::string& bytes) {
  write_file("listing", bytes);
  TextInput input;
  // ASSERT_TRUE returns without a value, so it cannot stand in a function that returns pieces.
  EXPECT_TRUE(text_input_open(input, "listing"));
  Pieces pieces = pieces_read(input);
  text_input_close(input);
  return pieces;
}

TEST(TextInput, Pieces) {
  ScratchDir dir;
  const std::string a75(75, 'a'), a76(76, 'a'), a77(77, 'a'), b(300, 'b');
  struct Case {
    const char* what;
    std::string bytes;
    Pieces pieces;
  };
  // The expected pieces are written out by hand, not computed. In the case with 40 and 36 letters,
  // 77 bytes hold 76 characters, so the piece is full and the line feed comes alone. Strings with
  // a NUL are given their length, as the literal would otherwise end there.
  const Case cases[] = {
      {"empty file", "", {}},
      {"lines keep their line feeds", "one\ntwo\n", {"one\n", "two\n"}},
      {"last line without a line end", "one\ntwo", {"one\n", "two"}},
      {"empty lines", "\n\n", {"\n", "\n"}},
      {"75 characters and a line feed: one piece", a75 + "\n", {a75 + "\n"}},
      {"76 characters: the line feed alone follows", a76 + "\n", {a76, "\n"}},
      {"77 characters", a77 + "\n", {a76, "a\n"}},
      {"a long line",
       b + "\n",
       {b.substr(0, 76), b.substr(0, 76), b.substr(0, 76), b.substr(0, 72) + "\n"}},
      {"carriage returns dropped wherever they stand", "o\rne\r\n\r\rtwo\r", {"one\n", "two"}},
      {"a carriage return does not count towards 76",
       std::string(40, 'a') + "\r" + std::string(36, 'a') + "\n",
       {a76, "\n"}},
      {"Ctrl-Z ends the input", "one\ntw\x1Ao\nthree\n", {"one\n", "tw"}},
      {"Ctrl-Z first",
       "\x1A"
       "one\n",
       {}},
      {"NUL and high bytes are characters",
       std::string("a\0\xff\n", 4),
       {std::string("a\0\xff\n", 4)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pieces_of(c.bytes), c.pieces) << c.what;
  }
}

TEST(TextInput, PiecesAcrossReadBuffers) {
  ScratchDir dir;
  // Lines of every length from 0 to 200 over several megabytes, with DOS line ends, so that
  // pieces and carriage returns fall on every boundary of the reads and blocks.
  std::string bytes;
  Pieces expected;
  // A round adds 20,502 bytes, no multiple of 4096, so the next round puts the same line at
  // another offset within a page.
  for (int round = 0; round < 60; ++round) {
    for (std::size_t length = 0; length <= 200; ++length) {
      std::string text(length, static_cast<char>('a' + length % 26));
      bytes += text + "\r\n";
      for (std::size_t at = 0; at + piece_size <= length; at += piece_size) {
        expected.push_back(text.substr(at, piece_size));
      }
      // What is left after the full pieces, with the line feed. A length of 200 leaves 48 letters;
      // 152 leaves none, so the line feed is a piece by itself.
      expected.push_back(text.substr(length - length % piece_size) + "\n");
    }
  }
  EXPECT_EQ(pieces_of(bytes), expected);
}

TEST(TextInput, RandomBytesAgreeWithTheRules) {
  ScratchDir dir;
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    // About half the rounds stay under 400 bytes; the others have 300,000 to 599,999.
    std::size_t size = random() % 2 ? random() % 400 : 300000 + random() % 300000;
    const char common[] = {'\r', '\n', 'a', ' ', '\0', '\xff'};
    for (std::size_t i = 0; i < size; ++i) {
      // One byte in a thousand is a Ctrl-Z, and only in every fourth round, because nothing after
      // the first one is read. In the other rounds a 45 falls through to the next choice, which
      // gives a carriage return at even positions and a line feed at odd ones.
      std::uint32_t dice = random() % 1000;
      bytes += dice < 25                     ? '\r'
               : dice < 45                   ? '\n'
               : dice < 46 && round % 4 == 0 ? '\x1A'
               : dice < 60                   ? "\r\n"[i % 2]
                                             : common[dice % std::size(common)];
    }
    ASSERT_EQ(pieces_of(bytes), reference_pieces(bytes)) << "round " << round;
  }
}

TEST(TextInput, OpenKnowsWhichInputsMayWait) {
  ScratchDir dir;
  write_file("listing", "x\n");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  struct Case {
    const char* name;
    bool may_wait;
  };
  // Nothing is read here: the open alone must set may_wait.
  for (const Case& c : {Case{"listing", false}, Case{"fifo", true}}) {
    TextInput input;
    // A FIFO opened for reading without a writer would wait for one.
    int writer = c.may_wait ? ::open(c.name, O_RDWR | O_NONBLOCK) : -1;
    ASSERT_TRUE(text_input_open(input, c.name)) << c.name;
    EXPECT_EQ(input.may_wait, c.may_wait) << c.name;
    text_input_close(input);
    if (writer >= 0) {
      ::close(writer);
    }
  }
}

TEST(TextInput, OpenFails) {
  ScratchDir dir;
  TextInput input;
  EXPECT_FALSE(text_input_open(input, "missing"));
  EXPECT_EQ(errno, ENOENT);
  std::filesystem::create_directory("folder");
  // The system opens a directory for reading without complaint, so this refusal comes from the
  // check of the file's kind after the open.
  EXPECT_FALSE(text_input_open(input, "folder"));
  EXPECT_EQ(errno, EISDIR);
}

// A read that fails after the first bytes: the complete pieces before it are read, the piece
// being read is lost and the error is kept.
TEST(TextInput, ReadErrorEndsInput) {
  ScratchDir dir;
  write_file("listing", "one\ntwo\nthr");
  // Static, so that the lambda can use it without a capture and still convert to a plain function
  // pointer. It is set to 0 separately because a static keeps its value if the test runs again in
  // one process.
  static int reads;
  reads = 0;
  SystemCalls failing_read = system_calls;
  failing_read.read = [](int fd, void* buffer, size_t size) -> ssize_t {
    if (reads++ == 0) {
      // The real read is called directly, since system_calls.read is this very lambda while the
      // replacement is in place.
      return ::read(fd, buffer, size);
    }
    errno = EIO;
    return -1;
  };
  TextInput input;
  Pieces pieces;
  {
    ScopedSystemCalls in_place(failing_read);
    ASSERT_TRUE(text_input_open(input, "listing"));
    pieces = pieces_read(input);
  }
  // At a plain end of input "thr" would be a last piece; after a failed read it is dropped, as its
  // line may have gone on.
  EXPECT_EQ(pieces, (Pieces{"one\n", "two\n"}));
  EXPECT_EQ(input.error, EIO);
  text_input_close(input);
}

}  // namespace
