// Tests of the console model: windows, the cursor, control codes, wrapping and scrolling.
#include "console/console.h"
#include "testing/state_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// These tests drive a Console through its public functions and compare cells, attributes, cursor
// and counters with values worked out by hand. Cells are read back through the helpers of
// testing/state_readers.h, and this one cuts a piece out of a row by 1-based columns, both ends
// included, so 5 to 9 gives five cells. Nearly all tests build their own Console, so no state
// passes from one to another. The order of calls inside a test matters, because setting a window
// homes the cursor and printing may wrap or scroll.
std::string row_text(const Console& console, int row, int from, int to) {
  return std::string(console_row(console, row).substr(from - 1, to - from + 1));
}

// The cell arrays have no initializers of their own, so the blanks seen here come from the
// constructor's fill.
TEST(Console, StartsBlankWithWholeScreenWindow) {
  Console console;
  EXPECT_EQ(console_row(console, 1), std::string(80, ' '));
  EXPECT_EQ(console.attribute, 0x07);
  EXPECT_EQ(console.left, 1);
  EXPECT_EQ(console.bottom, 25);
}

// Mixed text and a conversion miss the two direct paths for a bare "%s" or "%d", so this print
// goes through format_text. Five characters from column 5 leave the cursor at 10.
TEST(Console, PrintPlacesGlyphsAndAdvancesCursor) {
  Console console;
  console_goto(console, 5, 3);
  EXPECT_EQ(console_print(console, "%s=%d", "ab", 42), 5);
  EXPECT_EQ(row_text(console, 3, 5, 9), "ab=42");
  EXPECT_EQ(console.cursor_column, 10);
  EXPECT_EQ(console.cursor_row, 3);
}

// Each case starts on a fresh console with the whole screen as its window, so column 1 is the left
// edge that a carriage return and a backspace stop at.
TEST(Console, ControlCodes) {
  struct Case {
    std::string text;
    std::string row1;
    int column, row;
    unsigned long long bells;
  };
  // A line feed also returns to the left edge, so "cd" lands in columns 1 and 2 of row 2. A
  // backspace moves without erasing: after "ab" it goes from column 3 to 2, and X then replaces
  // the b. The string with a NUL needs its explicit length of 4, or it would end at the NUL.
  const Case cases[] = {
      {"ab\ncd", "ab", 3, 2, 0},
      {"abc\rX", "Xbc", 2, 1, 0},
      {"ab\bX", "aX", 3, 1, 0},
      {"\bX", "X", 2, 1, 0},
      {"a\ab", "ab", 3, 1, 1},
      // A tab, a NUL and codes 1 and 27 are glyphs like any other byte.
      {std::string("\t\0\x01\x1b", 4), std::string("\t\0\x01\x1b", 4), 5, 1, 0},
  };
  for (const Case& c : cases) {
    Console console;
    console_write(console, c.text);
    EXPECT_EQ(row_text(console, 1, 1, static_cast<int>(c.row1.size())), c.row1) << c.text;
    EXPECT_EQ(console.cursor_column, c.column) << c.text;
    EXPECT_EQ(console.cursor_row, c.row) << c.text;
    EXPECT_EQ(console.bells, c.bells) << c.text;
  }
}

TEST(Console, TextWritesLikeItsBytesOneByOne) {
  // Long runs go through a faster path than single bytes; both must end the same.
  std::string text;
  // Every 37th byte is forced to be a control code, and as 37 and 4 share no factor, i = 0, 37, 74
  // and 111 pick all four in turn. The forced line feeds alone number 21, more than the 17 rows of
  // the window, so scrolling is covered too.
  for (int i = 0; i < 3000; ++i) {
    unsigned char c = static_cast<unsigned char>((i * 7919) % 251);
    text += static_cast<char>(i % 37 == 0 ? "\n\r\a\b"[i % 4] : c);
  }
  // Both consoles need the same window, narrower than the screen, so that wrapping and scrolling
  // work on part of a row.
  Console whole, bytes;
  console_window(whole, 3, 4, 70, 20);
  console_window(bytes, 3, 4, 70, 20);
  console_write(whole, text);
  // A view of one byte is too short for the sixteen-byte blocks of glyph_run, so this console
  // takes the plain scan throughout.
  for (char c : text) {
    console_write(bytes, std::string_view(&c, 1));
  }
  EXPECT_EQ(whole.glyphs, bytes.glyphs);
  EXPECT_EQ(whole.cursor_column, bytes.cursor_column);
  EXPECT_EQ(whole.cursor_row, bytes.cursor_row);
  EXPECT_EQ(whole.bells, bytes.bells);
}

// The window is four columns wide: "abcd" fills row 5 and moves the cursor to column 10 of row 6,
// then "ef" leaves it at 12.
TEST(Console, WrapsAtWindowRightEdge) {
  Console console;
  console_window(console, 10, 5, 13, 8);
  console_print(console, "abcdef");
  EXPECT_EQ(row_text(console, 5, 10, 13), "abcd");
  EXPECT_EQ(row_text(console, 6, 10, 13), "ef  ");
  EXPECT_EQ(console.cursor_column, 12);
  EXPECT_EQ(console.cursor_row, 6);
  // Nothing outside the window changed.
  EXPECT_EQ(console_glyph(console, 14, 5), ' ');
}

// The scroll comes with the glyph that fills the last cell, not with the next one. "efgh" is
// written on row 6, moves up to row 5 over "abcd", and leaves a blank bottom row with the cursor
// at its left edge.
TEST(Console, WritingBottomRightCellScrollsAtOnce) {
  Console console;
  console_window(console, 10, 5, 13, 6);
  console_print(console, "abcd");
  console_print(console, "efgh");
  EXPECT_EQ(row_text(console, 5, 10, 13), "efgh");
  EXPECT_EQ(row_text(console, 6, 10, 13), "    ");
  EXPECT_EQ(console.cursor_column, 10);
  EXPECT_EQ(console.cursor_row, 6);
}

TEST(Console, WholeScreenScrollBlanksBottomRowInCurrentAttribute) {
  Console console;
  console_goto(console, 1, 25);
  console_print(console, "last");
  // Changing the attribute after "last" tells the two effects of a scroll apart: moved cells keep
  // their 0x07, while the freed row takes the current 0x1E.
  console.attribute = 0x1E;
  console_print(console, "\n");
  EXPECT_EQ(row_text(console, 24, 1, 4), "last");
  EXPECT_EQ(console_row(console, 25), std::string(80, ' '));
  EXPECT_EQ(console_cell_attribute(console, 1, 25), 0x1E);
  EXPECT_EQ(console_cell_attribute(console, 1, 24), 0x07);
}

// Limits are inclusive and a window of one cell is valid. A window that breaks a limit is ignored
// as a whole, not clipped.
TEST(Console, WindowRules) {
  struct Case {
    int left, top, right, bottom;
    bool taken;
  };
  const Case cases[] = {
      {1, 1, 80, 25, true},  {32, 5, 47, 20, true}, {5, 5, 5, 5, true},
      {0, 1, 80, 25, false}, {1, 0, 80, 25, false}, {1, 1, 81, 25, false},
      {1, 1, 80, 26, false}, {10, 1, 9, 25, false}, {1, 10, 80, 9, false},
  };
  for (const Case& c : cases) {
    Console console;
    console_window(console, 2, 2, 60, 20);
    // Position 3,3 in a window starting at 2,2 is screen cell 4,4. That differs from the home
    // position, so a refused call that still moved the cursor would show.
    console_goto(console, 3, 3);
    console_window(console, c.left, c.top, c.right, c.bottom);
    if (c.taken) {
      EXPECT_EQ(console.left, c.left);
      EXPECT_EQ(console.bottom, c.bottom);
      EXPECT_EQ(console.cursor_column, c.left);
      EXPECT_EQ(console.cursor_row, c.top);
    } else {
      EXPECT_EQ(console.left, 2) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
      EXPECT_EQ(console.right, 60);
      EXPECT_EQ(console.cursor_column, 4);
      EXPECT_EQ(console.cursor_row, 4);
    }
  }
}

TEST(Console, GotoIsRelativeToWindowAndIgnoredOutsideIt) {
  Console console;
  console_window(console, 32, 5, 47, 20);
  console_goto(console, 1, 1);
  EXPECT_EQ(console.cursor_column, 32);
  EXPECT_EQ(console.cursor_row, 5);
  // The window is 16 by 16, so 16,16 is its last cell: 32 + 16 - 1 = 47 and 5 + 16 - 1 = 20.
  console_goto(console, 16, 16);
  EXPECT_EQ(console.cursor_column, 47);
  EXPECT_EQ(console.cursor_row, 20);
  console_goto(console, 1, 17);  // below the window
  console_goto(console, 17, 1);  // right of it
  console_goto(console, 0, 1);
  EXPECT_EQ(console.cursor_column, 47);
  EXPECT_EQ(console.cursor_row, 20);
  console_print(console, "x");  // printing goes on where the cursor stands
  // The x is written at row 20, but filling the bottom right cell scrolls the window at once and
  // carries it up to row 19.
  EXPECT_EQ(console_glyph(console, 47, 19), 'x');
}

TEST(Console, ClearFillsWindowInCurrentAttribute) {
  Console console;
  for (int row = 1; row <= 25; ++row) {
    console_goto(console, 1, row);
    // Only 79 columns are filled, because an 80th glyph on row 25 would scroll the screen.
    console_print(console, "%s", std::string(79, '#'));
  }
  console.attribute = 0x17;
  console_window(console, 3, 2, 5, 3);
  // This puts the cursor at screen cell 4,3, so the later check at 3,2 proves that clearing homes
  // it.
  console_goto(console, 2, 2);
  console_clear(console);
  EXPECT_EQ(row_text(console, 2, 1, 7), "##   ##");
  EXPECT_EQ(row_text(console, 3, 1, 7), "##   ##");
  EXPECT_EQ(row_text(console, 4, 1, 7), "#######");
  EXPECT_EQ(console_cell_attribute(console, 3, 2), 0x17);
  EXPECT_EQ(console.cursor_column, 3);
  EXPECT_EQ(console.cursor_row, 2);
  // Only a clear through a window covering the whole screen is counted.
  EXPECT_EQ(console.screen_clears, 0u);
  console_window(console, 1, 1, 80, 25);
  console_clear(console);
  EXPECT_EQ(console.screen_clears, 1u);
}

TEST(Console, ClearToEndOfLineKeepsCursor) {
  Console console;
  // Filling column 80 wraps the cursor to row 2, hence the move back before clearing.
  console_print(console, "%s", std::string(80, 'x'));
  console_goto(console, 4, 1);
  console_clear_eol(console);
  EXPECT_EQ(row_text(console, 1, 1, 5), "xxx  ");
  EXPECT_EQ(console_glyph(console, 80, 1), ' ');
  EXPECT_EQ(console.cursor_column, 4);
}

// 0x9F without bit 0x08 is 0x97. Cells already printed keep the attribute they were written with.
TEST(Console, LowIntensityClearsOnlyBit3) {
  Console console;
  console.attribute = 0x9F;
  console_print(console, "a");
  console_low_intensity(console);
  EXPECT_EQ(console.attribute, 0x97);
  EXPECT_EQ(console_cell_attribute(console, 1, 1), 0x9F);
}

// Consoles on threads of their own share nothing, formatted prints included: each thread's
// screen holds only its own texts. (ThreadSanitizer runs this too: .ci/threads.sh.)
TEST(Console, ConsolesOnThreadsShareNothing) {
  constexpr int threads = 4, prints = 20000;
  // The vector gets its full size before a thread starts and is not resized, so the references the
  // threads use stay valid.
  std::vector<Console> consoles(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    // The index is captured by value because the loop changes t while the threads run.
    running.emplace_back([&consoles, t] {
      for (int i = 0; i < prints; ++i) {
        console_goto(consoles[t], 1, 1);
        console_print(consoles[t], "%-6s%4d|", std::string(1, static_cast<char>('a' + t)), i);
      }
    });
  }
  for (std::thread& thread : running) {
    thread.join();
  }
  for (int t = 0; t < threads; ++t) {
    // The last number is 19999, wider than the %4d field, so it gets no padding. Texts never get
    // shorter as i grows, so nothing of an earlier print is left behind it.
    std::string expected =
        std::string(1, static_cast<char>('a' + t)) + "     " + std::to_string(prints - 1) + "|";
    EXPECT_EQ(row_text(consoles[t], 1, 1, static_cast<int>(expected.size())), expected) << t;
  }
}

}  // namespace
