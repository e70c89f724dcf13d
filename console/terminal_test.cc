// Tests of the terminal renderer: the bytes of frames, a slow, stopped, failing or resized
// terminal on stand-in calls, and a real pseudo-terminal.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "testing/scoped_calls.h"
#include "testing/state_readers.h"

namespace {

// ---------------------------------------------------------------------------------------
// A small terminal that reads the renderer's bytes the way an xterm does: cursor positions,
// erase, SGR, the cursor's visibility, autowrap with its pending wrap, and UTF-8 glyphs.
// Anything else it notes as stray, for the tests to reject.

struct Look {
  int foreground = -1;  // -1 the default colour, 0-7 ANSI colours, 8-15 their bright forms
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool operator==(const Look&) const = default;
};

// What a PC attribute should look like, worked out apart from the renderer.
Look pc_look(std::uint8_t attribute) {
  if (attribute == 0x07) {
    return {};
  }
  if (attribute == 0x0F) {
    return {-1, -1, true, false};
  }
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return {ansi[attribute & 7] + ((attribute & 8) != 0 ? 8 : 0), ansi[(attribute >> 4) & 7], false,
          (attribute & 0x80) != 0};
}

struct Emulator {
  struct Cell {
    std::string glyph = " ";
    Look look;
  };

  int rows, columns;
  std::vector<Cell> cells;
  int row = 1, column = 1;
  bool wrap_pending = false;
  Look look;
  bool cursor_visible = true;
  int bells = 0;
  int scrolls = 0;
  int clears = 0;
  std::string stray;

  Emulator(int rows, int columns, const std::string& fill = " ")
      : rows(rows), columns(columns), cells(static_cast<std::size_t>(rows * columns)) {
    for (Cell& cell : cells) {
      cell.glyph = fill;
    }
  }

  Cell& at(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))]; }
  const Cell& at(int r, int c) const {
    return cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))];
  }

  void line_feed() {
    if (row < rows) {
      ++row;
      return;
    }
    ++scrolls;
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.resize(static_cast<std::size_t>(rows * columns));
  }

  void sgr(const std::string& parameters) {
    std::size_t at = 0;
    do {
      std::size_t end = parameters.find(';', at);
      std::string item = parameters.substr(at, end == std::string::npos ? end : end - at);
      int n = item.empty() ? 0 : std::stoi(item);
      if (n == 0) {
        look = {};
      } else if (n == 1) {
        look.bold = true;
      } else if (n == 5) {
        look.blink = true;
      } else if (n >= 30 && n <= 37) {
        look.foreground = n - 30;
      } else if (n >= 90 && n <= 97) {
        look.foreground = n - 90 + 8;
      } else if (n >= 40 && n <= 47) {
        look.background = n - 40;
      } else {
        stray += "SGR " + item + " ";
      }
      at = end == std::string::npos ? end : end + 1;
    } while (at != std::string::npos);
  }

  void control_sequence(const std::string& parameters, char final_byte) {
    if (final_byte == 'H') {
      std::size_t semicolon = parameters.find(';');
      std::string r_text = parameters.substr(0, semicolon);
      std::string c_text = semicolon == std::string::npos ? "" : parameters.substr(semicolon + 1);
      int r = r_text.empty() ? 1 : std::stoi(r_text);
      int c = c_text.empty() ? 1 : std::stoi(c_text);
      row = std::min(r, rows);
      column = std::min(c, columns);
      wrap_pending = false;
    } else if (final_byte == 'J' && parameters == "2") {
      if (look != Look{}) {
        stray += "erase in colour ";
      }
      for (Cell& cell : cells) {
        cell = Cell{};
      }
      ++clears;
    } else if (final_byte == 'm') {
      sgr(parameters);
    } else if ((final_byte == 'l' || final_byte == 'h') && parameters == "?25") {
      cursor_visible = final_byte == 'h';
    } else {
      stray += "CSI " + parameters + final_byte + " ";
    }
  }

  void print(const std::string& glyph) {
    if (wrap_pending) {
      column = 1;
      line_feed();
      wrap_pending = false;
    }
    at(row, column) = {glyph, look};
    if (column == columns) {
      wrap_pending = true;
    } else {
      ++column;
    }
  }

  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1B) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
          stray += "ESC ";
          ++i;
          continue;
        }
        std::size_t end = i + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) ||
                                      bytes[end] == ';' || bytes[end] == '?')) {
          ++end;
        }
        if (end >= bytes.size()) {
          stray += "cut sequence ";
          return;
        }
        control_sequence(std::string(bytes.substr(i + 2, end - i - 2)), bytes[end]);
        i = end + 1;
      } else if (byte == '\a') {
        ++bells;
        ++i;
      } else if (byte == '\r') {
        column = 1;
        wrap_pending = false;
        ++i;
      } else if (byte == '\n') {
        line_feed();
        wrap_pending = false;
        ++i;
      } else if (byte == 0x18) {
        ++i;  // CAN: nothing to cancel outside a sequence
      } else if (byte < 0x20 || byte == 0x7F) {
        stray += "control " + std::to_string(byte) + " ";
        ++i;
      } else {
        std::size_t size = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        print(std::string(bytes.substr(i, size)));
        i += size;
      }
    }
  }
};

std::string glyph_of(std::uint8_t byte, bool utf8) {
  return utf8 ? std::string(cp437_utf8(byte)) : std::string(1, cp437_ascii(byte));
}

// The emulator shows the top-left of the console that fits, and blanks beyond the screen.
void expect_shows(const Emulator& terminal, const Console& console, bool utf8) {
  for (int r = 1; r <= terminal.rows; ++r) {
    for (int c = 1; c <= terminal.columns; ++c) {
      const Emulator::Cell& cell = terminal.at(r, c);
      if (r > screen_height || c > screen_width) {
        ASSERT_EQ(cell.glyph, " ") << "row " << r << " column " << c;
        continue;
      }
      ASSERT_EQ(cell.glyph, glyph_of(console_glyph(console, c, r), utf8))
          << "row " << r << " column " << c;
      ASSERT_EQ(cell.look, pc_look(console_cell_attribute(console, c, r)))
          << "row " << r << " column " << c;
    }
  }
  EXPECT_EQ(terminal.stray, "");
}

const std::string hide = "\x1b[?25l";
const std::string clear = "\x1b[0m\x1b[H\x1b[2J";

// A console with its first frame drawn on an 80 by 25 terminal, and that frame's front buffer.
struct Drawn {
  Console console;
  FrontBuffer front;
  Drawn() { render_frame(console, front, 25, 80, true); }
  std::string frame(bool utf8 = true) { return render_frame(console, front, 25, 80, utf8); }
};

// ---------------------------------------------------------------------------------------
// Frames

TEST(RenderFrame, FirstFrameHidesTheCursorAndClears) {
  Console console;
  FrontBuffer front;
  EXPECT_EQ(render_frame(console, front, 25, 80, true), hide + clear);
  EXPECT_EQ(render_frame(console, front, 25, 80, true), "");
}

TEST(RenderFrame, FirstFrameSendsOnlyWhatDiffersFromBlanks) {
  Console console;
  FrontBuffer front;
  console_goto(console, 3, 2);
  console_write(console, "ab");
  EXPECT_EQ(render_frame(console, front, 25, 80, true), hide + clear + "\x1b[2;3Hab");
}

TEST(RenderFrame, SendsOnlyTheChangedCells) {
  Drawn drawn;
  console_goto(drawn.console, 5, 1);
  console_write(drawn.console, "xy");
  console_goto(drawn.console, 10, 1);
  console_write(drawn.console, "z");
  console_goto(drawn.console, 1, 3);
  console_write(drawn.console, "w");
  EXPECT_EQ(drawn.frame(), "\x1b[1;5H\x1b[0mxy\x1b[1;10Hz\x1b[3;1Hw");
  EXPECT_EQ(drawn.frame(), "");
  // The same glyph in the same attribute again is no change.
  console_goto(drawn.console, 5, 1);
  console_write(drawn.console, "x");
  EXPECT_EQ(drawn.frame(), "");
}

TEST(RenderFrame, PlacesTheCursorAgainAfterTheLastColumn) {
  Drawn drawn;
  drawn.console.glyphs[2 * 80 + 79] = 'a';  // row 3, column 80
  drawn.console.glyphs[3 * 80] = 'b';       // row 4, column 1
  EXPECT_EQ(drawn.frame(), "\x1b[3;80H\x1b[0ma\x1b[4;1Hb");
}

TEST(RenderFrame, BottomRightCellNeverScrolls) {
  Drawn drawn;
  drawn.console.glyphs[24 * 80 + 79] = 'Z';
  std::string frame = drawn.frame();
  EXPECT_EQ(frame, "\x1b[25;80H\x1b[0mZ");
  Emulator terminal(25, 80);
  terminal.feed(hide + clear + frame);
  EXPECT_EQ(terminal.scrolls, 0);
  expect_shows(terminal, drawn.console, true);
}

TEST(RenderFrame, SgrOnlyWhenTheAttributeChanges) {
  Drawn drawn;
  Console& console = drawn.console;
  console.attribute = 0x1E;
  console_write(console, "ab");
  console.attribute = 0x4F;
  console_write(console, "c");
  console.attribute = 0x07;
  console_write(console, "d");
  console.attribute = 0x0F;
  console_write(console, "e");
  EXPECT_EQ(drawn.frame(),
            "\x1b[1;1H\x1b[0;93;44mab\x1b[0;97;41mc\x1b[0md\x1b[0;1me"
            "\x1b[0m");
}

TEST(RenderFrame, EndsInTheDefaultColours) {
  Drawn drawn;
  drawn.console.attribute = 0x70;
  console_write(drawn.console, "x");
  EXPECT_EQ(drawn.frame(), "\x1b[1;1H\x1b[0;30;47mx\x1b[0m");
}

TEST(AttributeSgr, PcAttributesAsAnsiColours) {
  EXPECT_EQ(attribute_sgr(0x07), "\x1b[0m");
  EXPECT_EQ(attribute_sgr(0x0F), "\x1b[0;1m");
  EXPECT_EQ(attribute_sgr(0x00), "\x1b[0;30;40m");
  // Blue, green, cyan, red, magenta, brown on black.
  EXPECT_EQ(attribute_sgr(0x01), "\x1b[0;34;40m");
  EXPECT_EQ(attribute_sgr(0x02), "\x1b[0;32;40m");
  EXPECT_EQ(attribute_sgr(0x03), "\x1b[0;36;40m");
  EXPECT_EQ(attribute_sgr(0x04), "\x1b[0;31;40m");
  EXPECT_EQ(attribute_sgr(0x05), "\x1b[0;35;40m");
  EXPECT_EQ(attribute_sgr(0x06), "\x1b[0;33;40m");
  EXPECT_EQ(attribute_sgr(0x08), "\x1b[0;90;40m");
  EXPECT_EQ(attribute_sgr(0x09), "\x1b[0;94;40m");
  EXPECT_EQ(attribute_sgr(0x1F), "\x1b[0;97;44m");
  EXPECT_EQ(attribute_sgr(0x17), "\x1b[0;37;44m");
  EXPECT_EQ(attribute_sgr(0x70), "\x1b[0;30;47m");
  EXPECT_EQ(attribute_sgr(0x87), "\x1b[0;37;40;5m");
  EXPECT_EQ(attribute_sgr(0xCE), "\x1b[0;93;41;5m");
}

TEST(AttributeSgr, EveryAttributeLooksAsOnAPc) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    Emulator terminal(1, 1);
    terminal.feed(attribute_sgr(static_cast<std::uint8_t>(attribute)));
    EXPECT_EQ(terminal.look, pc_look(static_cast<std::uint8_t>(attribute))) << attribute;
    EXPECT_EQ(terminal.stray, "");
  }
}

TEST(RenderFrame, Utf8AndAsciiGlyphs) {
  for (bool utf8 : {true, false}) {
    Drawn drawn;
    console_write(drawn.console, "\xC9\xCD\xBB\xB3\xC4\xBA\xDA\x01\x7F\xE1");
    std::string expected = utf8 ? "╔═╗│─║┌☺⌂ß" : "+=+|-|+???";
    EXPECT_EQ(drawn.frame(utf8), "\x1b[1;1H\x1b[0m" + expected) << utf8;
  }
}

TEST(RenderFrame, NoByteOfACellReachesTheTerminalRaw) {
  for (bool utf8 : {true, false}) {
    Console console;
    for (int byte = 0; byte < 256; ++byte) {
      console.glyphs[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte);
    }
    FrontBuffer front;
    std::string frame = render_frame(console, front, 25, 80, utf8);
    // Every escape is one of the renderer's own sequences, and no other control code is sent.
    Emulator terminal(25, 80);
    terminal.feed(frame);
    EXPECT_EQ(terminal.scrolls, 0);
    EXPECT_EQ(terminal.bells, 0);
    expect_shows(terminal, console, utf8);
    for (char c : frame) {
      auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 ? byte != 0x7F && (utf8 || byte < 0x80) : byte == 0x1B) << +byte;
    }
  }
}

TEST(RenderFrame, ClipsToASmallTerminal) {
  Console console;
  for (int row = 1; row <= 25; ++row) {
    console_goto(console, 1, row);
    console_print(console, "%-78d|", row * 1111);
  }
  FrontBuffer front;
  std::string frame = render_frame(console, front, 10, 40, true);
  Emulator terminal(10, 40);
  terminal.feed(frame);
  EXPECT_EQ(terminal.scrolls, 0);
  expect_shows(terminal, console, true);
  EXPECT_EQ(frame.find("\x1b[11;"), std::string::npos);
  EXPECT_EQ(frame.find(";41H"), std::string::npos);

  // A change outside the part shown sends nothing.
  console_goto(console, 50, 20);
  console_write(console, "hidden");
  EXPECT_EQ(render_frame(console, front, 10, 40, true), "");
}

TEST(RenderFrame, NewSizeRedrawsEverything) {
  Console console;
  console.attribute = 0x1F;
  console_clear(console);
  console_write(console, "top left");
  console_goto(console, 70, 25);
  console_write(console, "bottom");
  FrontBuffer front;
  render_frame(console, front, 10, 40, true);
  // A grown terminal, with whatever the resize left on it.
  Emulator grown(30, 100, "#");
  std::string frame = render_frame(console, front, 30, 100, true);
  EXPECT_EQ(frame.rfind(clear, 0), 0u);
  grown.feed(frame);
  expect_shows(grown, console, true);
  EXPECT_EQ(grown.scrolls, 0);
  // And a shrunk one.
  Emulator shrunk(5, 20, "#");
  shrunk.feed(render_frame(console, front, 5, 20, true));
  expect_shows(shrunk, console, true);
}

TEST(RenderFrame, ClearOfTheWholeScreenClearsTheTerminal) {
  Drawn drawn;
  console_write(drawn.console, "text");
  drawn.frame();
  console_clear(drawn.console);
  EXPECT_EQ(drawn.frame(), clear);
  EXPECT_EQ(drawn.frame(), "");

  // Blanks in another attribute are cells like any other.
  drawn.console.attribute = 0x1F;
  console_clear(drawn.console);
  std::string frame = drawn.frame();
  EXPECT_EQ(frame.rfind(clear + "\x1b[0;97;44m" + std::string(80, ' ') + "\x1b[2;1H", 0), 0u);
  Emulator terminal(25, 80, "#");
  terminal.feed(frame);
  expect_shows(terminal, drawn.console, true);
}

TEST(RenderFrame, ClearOfAWindowSendsItsCellsOnly) {
  Drawn drawn;
  console_goto(drawn.console, 10, 5);
  console_write(drawn.console, "xx");
  drawn.frame();
  console_window(drawn.console, 10, 5, 20, 6);
  console_clear(drawn.console);
  EXPECT_EQ(drawn.frame(), "\x1b[5;10H\x1b[0m  ");
}

TEST(RenderFrame, BellsAreCoalesced) {
  Drawn drawn;
  console_write(drawn.console, "\a\a\a");
  EXPECT_EQ(drawn.frame(), "\a");
  EXPECT_EQ(drawn.frame(), "");
  console_write(drawn.console, "a\a");
  EXPECT_EQ(drawn.frame(), "\x1b[1;1H\x1b[0ma\a");
}

TEST(RenderFrame, FramesOfRandomChangesShowTheConsole) {
  std::mt19937 random(437);
  auto pick = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  for (int run = 0; run < 20; ++run) {
    bool utf8 = run % 2 == 0;
    int rows = run < 10 ? 25 : pick(1, 30);
    int columns = run < 10 ? 80 : pick(1, 100);
    Console console;
    FrontBuffer front;
    Emulator terminal(rows, columns, "#");
    for (int step = 0; step < 60; ++step) {
      for (int change = pick(0, 8); change > 0; --change) {
        int what = pick(0, 20);
        if (what == 0) {
          console_window(console, 1, 1, 80, 25);
          console_clear(console);
        } else if (what == 1) {
          console_window(console, pick(1, 40), pick(1, 12), pick(41, 80), pick(13, 25));
          console_clear(console);
        } else if (what == 2) {
          console.attribute = static_cast<std::uint8_t>(pick(0, 255));
        } else {
          console_goto(console, pick(1, 80), pick(1, 25));
          std::string text;
          for (int n = pick(1, 90); n > 0; --n) {
            text += static_cast<char>(pick(0, 255));
          }
          console_write(console, text);
        }
      }
      std::string frame = render_frame(console, front, rows, columns, utf8);
      terminal.feed(frame);
      ASSERT_LE(terminal.bells, 1);
      terminal.bells = 0;
      ASSERT_EQ(terminal.scrolls, 0);
      expect_shows(terminal, console, utf8);
      if (HasFatalFailure()) {
        return;
      }
    }
    EXPECT_EQ(front.bells, console.bells);
  }
}

TEST(RestoreBytes, ResetShowCursorAndLineBelow) {
  char bytes[restore_size_max];
  EXPECT_EQ(std::string(bytes, restore_bytes(bytes, 25, true)),
            "\x18\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
  EXPECT_EQ(std::string(bytes, restore_bytes(bytes, 7, false)), "\x1b[0m\x1b[?25h\x1b[7;1H\r\n");
  EXPECT_EQ(std::string(bytes, restore_bytes(bytes, 0, false)), "\x1b[0m\x1b[?25h\x1b[1;1H\r\n");
  EXPECT_EQ(std::string(bytes, restore_bytes(bytes, 99, false)), "\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
}

TEST(TerminalType, DumbOrMissingCannotPlaceTheCursor) {
  EXPECT_FALSE(terminal_type_usable(nullptr));
  EXPECT_FALSE(terminal_type_usable(""));
  EXPECT_FALSE(terminal_type_usable("dumb"));
  EXPECT_TRUE(terminal_type_usable("xterm-256color"));
  EXPECT_TRUE(terminal_type_usable("tmux-256color"));
  EXPECT_TRUE(terminal_type_usable("linux"));
}

// ---------------------------------------------------------------------------------------
// The terminal's timing and writes, on stand-in system calls

struct FakeCalls {
  std::string written;
  int writes = 0;
  int clock_reads = 0;
  int polls = 0;
  std::int64_t now = 1'000'000'000'000;
  std::size_t room = std::string::npos;  // bytes the terminal takes before it is full
  std::size_t room_per_poll = 0;         // what a poll sees it take, if anything
  int error = 0;                         // the errno of every write, if not 0
  bool size_known = true;
  winsize size{25, 80, 0, 0};
  pid_t foreground_group = -1;  // as for a descriptor that is no terminal
  // A terminal whose output is stopped (Ctrl-S) takes no byte until Ctrl-Q comes with the
  // poll numbered `resumed_at_poll`; 0 when it is not stopped.
  int resumed_at_poll = 0;
  short poll_events = 0;  // what a poll reports, if not 0: POLLHUP for a terminal gone
  int last_poll_timeout = 0;
  int writes_refused = 0;     // writes refused in the background with SIGTTOU, as the system does
  int continued_at_poll = 0;  // the poll during which the program is stopped and continued
};

FakeCalls fake;

ssize_t fake_write(int, const void* buffer, std::size_t size) {
  ++fake.writes;
  // A program that wrote on would spin: the refusals end here.
  if (fake.writes_refused > 0 && fake.writes_refused < 100) {
    ++fake.writes_refused;
    raise(SIGTTOU);
    errno = EINTR;
    return -1;
  }
  if (fake.error != 0) {
    errno = fake.error;
    return -1;
  }
  std::size_t taken = std::min(size, fake.room);
  if (taken == 0) {
    errno = EAGAIN;
    return -1;
  }
  if (fake.room != std::string::npos) {
    fake.room -= taken;
  }
  fake.written.append(static_cast<const char*>(buffer), taken);
  return static_cast<ssize_t>(taken);
}

int fake_poll(pollfd* fds, nfds_t, int timeout_ms) {
  ++fake.polls;
  fake.last_poll_timeout = timeout_ms;
  // A program that polled on and on would hang the test: the writes fail from here on.
  if (fake.polls > 1000) {
    fake.error = EIO;
  }
  if (fake.poll_events != 0) {
    fds->revents = fake.poll_events;
    return 1;
  }
  if (fake.polls == fake.continued_at_poll) {
    raise(SIGCONT);
    errno = EINTR;
    return -1;
  }
  if (fake.resumed_at_poll > 0) {
    if (fake.polls < fake.resumed_at_poll) {
      errno = EINTR;
      return -1;
    }
    fake.room = std::string::npos;
    fds->revents = POLLOUT;
    return 1;
  }
  if (fake.room_per_poll > 0) {
    fake.room += fake.room_per_poll;
    fake.now += 1'000'000;
    return 1;
  }
  fake.now += std::int64_t{timeout_ms} * 1'000'000;
  return 0;
}

int fake_window_size(int, winsize* size) {
  if (!fake.size_known) {
    return -1;
  }
  *size = fake.size;
  return 0;
}

std::int64_t fake_now() {
  ++fake.clock_reads;
  return fake.now;
}

pid_t fake_foreground_group(int) {
  return fake.foreground_group;
}

constexpr std::int64_t millisecond = 1'000'000;

class TerminalOnFakeCalls : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void open() {
    fake = FakeCalls{};
    console_ = Console{};
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    terminal_ = terminal_attach(fd, true);
    terminal_connect(console_, terminal_);
  }
  // A new terminal and console for the next case of a table.
  void reopen() {
    fake.room = std::string::npos;
    close();
    open();
  }
  void TearDown() override {
    if (terminal_ != nullptr) {
      fake.room = std::string::npos;
      close();
    }
  }
  // A frame when one is due, as the passes ask for one.
  void update() {
    if (terminal_due(*terminal_)) {
      terminal_draw(*terminal_, console_);
    }
  }
  void updates(int count) {
    for (int i = 0; i < count; ++i) {
      update();
    }
  }
  // A change of the console, after which the terminal is asked for a frame.
  void write(std::string_view text) {
    console_write(console_, text);
    update();
  }
  void go(int column, int row) { console_goto(console_, column, row); }
  void close() {
    terminal_close(terminal_, console_);
    terminal_ = nullptr;
    terminal_connect(console_, nullptr);
  }
  Emulator shown() const {
    Emulator terminal(25, 80, "#");
    terminal.feed(fake.written);
    return terminal;
  }

  // In place from before SetUp to after TearDown, which closes the terminal through them.
  ScopedTerminalCalls fakes_{
      {fake_write, fake_poll, fake_window_size, fake_now, fake_foreground_group}};
  Terminal* terminal_ = nullptr;
  Console console_;
};

TEST_F(TerminalOnFakeCalls, FirstChangeDrawsAtOnceInOneWrite) {
  write("hi");
  EXPECT_EQ(fake.written, hide + clear + "hi");
  EXPECT_EQ(fake.writes, 1);
}

TEST_F(TerminalOnFakeCalls, NextFrameOnlyAfterTheInterval) {
  write("a");
  write("b");
  updates(1000);
  EXPECT_EQ(fake.written, hide + clear + "a");
  fake.now += 10 * millisecond;
  updates(1000);
  EXPECT_EQ(fake.writes, 1);
  fake.now += 30 * millisecond;
  updates(64);
  EXPECT_EQ(fake.writes, 2);
  EXPECT_EQ(fake.written, hide + clear + "a\x1b[1;2H\x1b[0mb");
}

TEST_F(TerminalOnFakeCalls, MostUpdatesDoNotReadTheClock) {
  int before = fake.clock_reads;
  updates(64'000);
  EXPECT_LE(fake.clock_reads - before, 1001);
  EXPECT_GE(fake.clock_reads - before, 500);
}

TEST_F(TerminalOnFakeCalls, NothingChangedNothingWritten) {
  write("a");
  for (int i = 0; i < 10; ++i) {
    fake.now += 100 * millisecond;
    updates(64);
  }
  EXPECT_EQ(fake.writes, 1);
}

TEST_F(TerminalOnFakeCalls, SlowTerminalGetsTheRestBeforeANewFrame) {
  fake.room = 10;
  write("first frame, longer than ten bytes");
  Console first = console_;
  FrontBuffer front;
  std::string first_frame = render_frame(first, front, 25, 80, true);
  EXPECT_EQ(fake.written, first_frame.substr(0, 10));

  go(1, 3);
  write("second");
  fake.now += 100 * millisecond;
  fake.room = 5;
  updates(64);
  EXPECT_EQ(fake.written, first_frame.substr(0, 15));

  // The terminal catches up: the rest of the first frame, then one with the latest state.
  fake.now += 100 * millisecond;
  fake.room = std::string::npos;
  updates(64);
  EXPECT_EQ(fake.written.substr(0, first_frame.size()), first_frame);
  EXPECT_EQ(fake.written.substr(first_frame.size()), "\x1b[3;1H\x1b[0msecond");
  expect_shows(shown(), console_, true);
}

TEST_F(TerminalOnFakeCalls, StalledTerminalIsNotWrittenAtEveryUpdate) {
  fake.room = 0;
  write("a");
  int writes = fake.writes;
  updates(64'000);
  EXPECT_EQ(fake.writes, writes);
  fake.now += 100 * millisecond;
  updates(64);
  EXPECT_EQ(fake.writes, writes + 1);
}

TEST_F(TerminalOnFakeCalls, FailingTerminalIsGivenUp) {
  fake.error = EIO;
  write("a");
  EXPECT_EQ(fake.writes, 1);
  for (int i = 0; i < 10; ++i) {
    fake.now += 100 * millisecond;
    write("more");
    updates(64);
  }
  close();
  EXPECT_EQ(fake.writes, 1);
  EXPECT_EQ(fake.written, "");
}

TEST_F(TerminalOnFakeCalls, TerminalGoneLaterIsGivenUp) {
  write("a");
  fake.error = EBADF;
  fake.now += 100 * millisecond;
  write("b");
  updates(64);
  int writes = fake.writes;
  close();
  EXPECT_EQ(fake.writes, writes);
}

TEST_F(TerminalOnFakeCalls, CloseDrawsTheLastStateAndRestores) {
  write("a");
  go(1, 25);
  write("last_row");  // within the interval: not drawn yet
  std::size_t before = fake.written.size();
  close();
  EXPECT_EQ(fake.written.substr(before), "\x1b[25;1H\x1b[0mlast_row\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
  Emulator terminal = shown();
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_EQ(terminal.scrolls, 1);
  EXPECT_EQ(terminal.row, 25);
  EXPECT_EQ(terminal.column, 1);
  EXPECT_EQ(terminal.at(24, 1).glyph, "l");
}

TEST_F(TerminalOnFakeCalls, CloseBelowTheRowsShown) {
  fake.size = {10, 40, 0, 0};
  write("a");
  close();
  EXPECT_EQ(fake.written, hide + "\x1b[0m\x1b[H\x1b[2Ja\x1b[0m\x1b[?25h\x1b[10;1H\r\n");
}

TEST_F(TerminalOnFakeCalls, CloseDrawsAConsoleThatNoFrameFellDueFor) {
  console_clear(console_);
  console_goto(console_, 1, 5);
  console_write(console_, "only");  // no frame asked for
  close();
  Emulator terminal = shown();
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_EQ(terminal.at(4, 1).glyph, "o");  // scrolled by the closing line feed
  EXPECT_EQ(terminal.at(4, 4).glyph, "y");
}

TEST_F(TerminalOnFakeCalls, CloseWithoutAnyFrameWritesNothing) {
  close();
  EXPECT_EQ(fake.writes, 0);
}

TEST_F(TerminalOnFakeCalls, CloseWaitsForASlowTerminal) {
  fake.room = 3;
  fake.room_per_poll = 7;
  write("a long first frame");
  go(1, 10);
  write("and the last state");
  close();
  EXPECT_GT(fake.polls, 5);
  Emulator terminal = shown();
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_EQ(terminal.at(9, 1).glyph, "a");  // scrolled by the closing line feed
  EXPECT_EQ(terminal.at(9, 18).glyph, "e");
}

// Output stopped with Ctrl-S: the run goes on without waiting, and the end waits, without a
// time limit, for the Ctrl-Q that lets the last state and the restore through.
TEST_F(TerminalOnFakeCalls, CloseWaitsForAStoppedTerminalAsLongAsItTakes) {
  write("a");
  fake.room = 0;
  go(1, 10);
  write("first");
  for (int frame = 0; frame < 100; ++frame) {
    fake.now += 100 * millisecond;
    write("more");
    updates(64);
  }
  EXPECT_EQ(fake.polls, 0) << "the run waited for the terminal";
  fake.resumed_at_poll = 50;
  close();
  EXPECT_EQ(fake.polls, 50);
  EXPECT_EQ(fake.last_poll_timeout, -1);
  Emulator terminal = shown();
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_EQ(terminal.at(9, 1).glyph, "f");  // scrolled by the closing line feed
  EXPECT_EQ(terminal.at(9, 6).glyph, "m");
  EXPECT_EQ(terminal.row, 25);
  EXPECT_EQ(terminal.column, 1);
}

struct GoneCase {
  const char* name;
  int write_error;  // of every write once the terminal is gone
  short poll_events;
};

const GoneCase gone_cases[] = {
    {"hung up, as poll says", 0, POLLHUP},
    {"in error, as poll says", 0, POLLERR},
    {"writes fail with EIO", EIO, 0},
    {"writes fail with ENXIO", ENXIO, 0},
};

// A terminal that is gone while the end waits for it is not waited for.
TEST_F(TerminalOnFakeCalls, CloseDoesNotWaitForATerminalThatIsGone) {
  for (const GoneCase& test : gone_cases) {
    SCOPED_TRACE(test.name);
    reopen();
    write("a");
    fake.room = 0;
    fake.now += 100 * millisecond;
    write("b");
    updates(64);
    fake.error = test.write_error;
    fake.poll_events = test.poll_events;
    fake.room_per_poll = 1;
    std::string before = fake.written;
    close();
    EXPECT_LE(fake.polls, 1);
    EXPECT_EQ(fake.written, before);
  }
}

const std::string restore = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

// The shell's text may stand anywhere on the terminal once the program was stopped and
// continued, or after a frame was refused in the background: the next frame, due at once,
// clears the terminal and draws every cell.
TEST_F(TerminalOnFakeCalls, AfterAContinueTheWholeScreenIsDrawnAtOnce) {
  for (int signal_number : {SIGCONT, SIGTTOU}) {
    SCOPED_TRACE(signal_number);
    reopen();
    write("a");
    raise(signal_number);
    updates(64);
    EXPECT_EQ(fake.written, hide + clear + "a" + hide + clear + "a");
  }
}

TEST_F(TerminalOnFakeCalls, FrameCutShortByAStopIsNotFinished) {
  fake.room = 10;
  write("first_frame_longer_than_ten_bytes");
  std::string cut = fake.written;
  ASSERT_EQ(cut.size(), 10u);
  raise(SIGCONT);
  fake.room = std::string::npos;
  updates(64);
  EXPECT_EQ(fake.written, cut + hide + clear + "first_frame_longer_than_ten_bytes");
}

// The terminal refuses a write from the background with SIGTTOU; the program neither stops
// nor writes again and again, and draws the whole screen once it has the terminal again.
TEST_F(TerminalOnFakeCalls, FrameRefusedInTheBackgroundIsNotRetried) {
  write("a");
  fake.writes_refused = 1;
  fake.now += 100 * millisecond;
  write("b");
  updates(64);
  EXPECT_EQ(fake.writes, 2);
  fake.writes_refused = 0;
  fake.foreground_group = getpgrp() + 1;
  fake.now += 100 * millisecond;
  updates(64);
  EXPECT_EQ(fake.writes, 2);
  fake.foreground_group = getpgrp();
  fake.now += 100 * millisecond;
  updates(64);
  EXPECT_EQ(fake.written, hide + clear + "a" + hide + clear + "ab");
}

TEST_F(TerminalOnFakeCalls, InTheBackgroundTheRunGoesOnWithoutItsScreen) {
  write("a");
  fake.foreground_group = getpgrp() + 1;
  for (int frame = 0; frame < 10; ++frame) {
    fake.now += 100 * millisecond;
    write("b");
    updates(64);
  }
  EXPECT_EQ(fake.writes, 1);
  fake.foreground_group = getpgrp();
  fake.now += 100 * millisecond;
  updates(64);
  EXPECT_EQ(fake.written, hide + clear + "a" + hide + clear + "abbbbbbbbbb");
}

// Ended in the background, the program leaves the terminal to the shell as it is: the
// restore went out when it left the foreground, or nothing was ever drawn.
TEST_F(TerminalOnFakeCalls, CloseInTheBackgroundWritesNothing) {
  for (bool drawn_before : {true, false}) {
    SCOPED_TRACE(drawn_before ? "drawn, then put in the background" : "started there");
    reopen();
    if (drawn_before) {
      write("a");
    }
    std::string before = fake.written;
    fake.foreground_group = getpgrp() + 1;
    fake.now += 100 * millisecond;
    write("b");
    updates(64);
    close();
    EXPECT_EQ(fake.written, before);
    EXPECT_EQ(fake.polls, 0);
  }
}

// Stopped and continued while the end waits for a stopped terminal, the program draws the
// last state whole, and then restores.
TEST_F(TerminalOnFakeCalls, ContinuedWhileTheEndWaitsDrawsTheLastStateWhole) {
  write("a");
  fake.room = 0;
  go(1, 10);
  write("last");
  fake.continued_at_poll = 2;
  fake.resumed_at_poll = 5;
  close();
  EXPECT_EQ(fake.written, hide + clear + "a" + hide + clear + "a\x1b[10;1Hlast" + restore);
}

TEST_F(TerminalOnFakeCalls, ResizedTerminalIsRedrawn) {
  write("a");
  fake.size = {10, 40, 0, 0};
  fake.now += 100 * millisecond;
  write("b");
  updates(64);
  EXPECT_EQ(fake.written, hide + clear + "a" + clear + "ab");
}

TEST_F(TerminalOnFakeCalls, UnknownSizeIsTakenAsAVt100s) {
  fake.size_known = false;
  go(1, 25);
  write("row_25");
  go(1, 24);
  write("row_24");
  fake.now += 100 * millisecond;
  updates(64);
  EXPECT_EQ(fake.written, hide + clear + "\x1b[24;1H\x1b[0mrow_24");
}

// ---------------------------------------------------------------------------------------
// A real pseudo-terminal, the controlling terminal and signals

struct Pty {
  int master = -1;
  int slave = -1;  // kept open by the test so that no output is lost when the program closes
  std::string slave_name;
};

Pty open_pty(unsigned short rows, unsigned short columns) {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
    return pty;
  }
  pty.slave_name = ptsname(pty.master);
  pty.slave = ::open(pty.slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  tcgetattr(pty.slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(pty.slave, TCSANOW, &settings);
  winsize size{rows, columns, 0, 0};
  ioctl(pty.master, TIOCSWINSZ, &size);
  fcntl(pty.master, F_SETFL, O_NONBLOCK);
  return pty;
}

void close_pty(Pty& pty) {
  ::close(pty.master);
  ::close(pty.slave);
}

std::string read_available(int master) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Reads the pseudo-terminal while the child runs, up to ten seconds; the child's wait status.
int read_until_exit(const Pty& pty, pid_t child, std::string& output) {
  for (int waited = 0; waited < 1000; ++waited) {
    pollfd ready{pty.master, POLLIN, 0};
    poll(&ready, 1, 10);
    output += read_available(pty.master);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      output += read_available(pty.master);
      return status;
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

int slave_for_drawing(const Pty& pty) {
  return ::open(pty.slave_name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

TEST(TerminalOnPty, DrawsTheConsole) {
  Pty pty = open_pty(10, 40);
  ASSERT_GE(pty.slave, 0);
  Console console;
  Terminal* drawn_on = terminal_attach(slave_for_drawing(pty), true);
  terminal_connect(console, drawn_on);
  console_clear(console);
  console_write(console, "\xC9\xCD\xBB box\n");
  console_show(console);
  console.attribute = 0x1E;
  console_print(console, "%s %d", "count", 42);
  terminal_close(drawn_on, console);
  std::string output = read_available(pty.master);
  close_pty(pty);

  const std::string restore = "\x1b[0m\x1b[?25h\x1b[10;1H\r\n";
  ASSERT_GT(output.size(), restore.size());
  ASSERT_EQ(output.substr(output.size() - restore.size()), restore);
  Emulator terminal(10, 40, "#");
  terminal.feed(output.substr(0, output.size() - restore.size()));
  expect_shows(terminal, console, true);
  EXPECT_FALSE(terminal.cursor_visible);
  terminal.feed(restore);
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_EQ(terminal.row, 10);
  EXPECT_EQ(terminal.column, 1);
}

// Runs `body` in a child process on the pseudo-terminal; returns its wait status and output.
template <typename Body>
int run_child(const Pty& pty, std::string& output, Body body) {
  pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  return read_until_exit(pty, child, output);
}

TEST(TerminalOnPty, SignalRestoresTheTerminalAndKills) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    Pty pty = open_pty(25, 80);
    ASSERT_GE(pty.slave, 0);
    std::string output;
    int status = run_child(pty, output, [&] {
      signal(SIGQUIT, SIG_DFL);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      Console console;
      terminal_connect(console, terminal_attach(slave_for_drawing(pty), false));
      console_write(console, "drawn");
      console_show(console);
      raise(signal_number);
      _exit(1);
    });
    close_pty(pty);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(output, hide + clear + "drawn" + "\x18\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
  }
}

// Reads the pseudo-terminal while the child runs, as read_until_exit does, continuing it
// each time it stops; `at_stops` gets the output as it stood at each stop.
int read_continuing_stops(const Pty& pty, pid_t child, std::string& output,
                          std::vector<std::string>& at_stops) {
  for (int waited = 0; waited < 1000; ++waited) {
    pollfd ready{pty.master, POLLIN, 0};
    poll(&ready, 1, 10);
    output += read_available(pty.master);
    int status = 0;
    pid_t changed = waitpid(child, &status, WNOHANG | WUNTRACED);
    if (changed == child && WIFSTOPPED(status)) {
      output += read_available(pty.master);
      at_stops.push_back(output);
      kill(child, SIGCONT);
    } else if (changed == child) {
      output += read_available(pty.master);
      return status;
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Ctrl-Z: the terminal is restored before the program stops; continued, the program draws
// the whole screen again, and so each time it is stopped.
TEST(TerminalOnPty, StopRestoresTheTerminalAndContinueDrawsItWhole) {
  Pty pty = open_pty(25, 80);
  ASSERT_GE(pty.slave, 0);
  std::string output;
  std::vector<std::string> at_stops;
  pid_t child = fork();
  if (child == 0) {
    // A process group of its own, whose parent is in the same session: not orphaned, so
    // that the system lets it stop.
    setpgid(0, 0);
    Console console;
    Terminal* terminal = terminal_attach(slave_for_drawing(pty), false);
    terminal_connect(console, terminal);
    console_write(console, "drawn");
    console_show(console);
    for (int stop = 0; stop < 2; ++stop) {
      raise(SIGTSTP);
      console_show(console);
    }
    terminal_close(terminal, console);
    _exit(0);
  }
  int status = read_continuing_stops(pty, child, output, at_stops);
  close_pty(pty);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const std::string frame = hide + clear + "drawn";
  const std::string restored = "\x18\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
  ASSERT_EQ(at_stops.size(), 2u);
  EXPECT_EQ(at_stops[0], frame + restored);
  EXPECT_EQ(at_stops[1], frame + restored + frame + restored);
  EXPECT_EQ(output, frame + restored + frame + restored + frame + restored.substr(1));
}

TEST(TerminalOnPty, SignalBeforeAnyFrameWritesNothing) {
  Pty pty = open_pty(25, 80);
  ASSERT_GE(pty.slave, 0);
  std::string output;
  int status = run_child(pty, output, [&] {
    terminal_attach(slave_for_drawing(pty), true);
    raise(SIGINT);
    _exit(1);
  });
  close_pty(pty);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(output, "");
}

TEST(TerminalOnPty, IgnoredSignalStaysIgnored) {
  Pty pty = open_pty(25, 80);
  ASSERT_GE(pty.slave, 0);
  std::string output;
  int status = run_child(pty, output, [&] {
    signal(SIGHUP, SIG_IGN);
    Console console;
    Terminal* terminal = terminal_attach(slave_for_drawing(pty), true);
    terminal_connect(console, terminal);
    console_write(console, "x");
    console_show(console);
    raise(SIGHUP);
    terminal_close(terminal, console);
    struct sigaction after {};
    sigaction(SIGHUP, nullptr, &after);
    _exit(after.sa_handler == SIG_IGN ? 0 : 1);
  });
  close_pty(pty);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, hide + clear + "x\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
}

TEST(TerminalOnPty, CloseRestoresTheSignalActions) {
  Pty pty = open_pty(25, 80);
  ASSERT_GE(pty.slave, 0);
  std::string output;
  int status = run_child(pty, output, [&] {
    Console console;
    Terminal* terminal = terminal_attach(slave_for_drawing(pty), true);
    terminal_connect(console, terminal);
    console_write(console, "x");
    console_show(console);
    terminal_close(terminal, console);
    raise(SIGTERM);
    _exit(1);
  });
  close_pty(pty);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(output, hide + clear + "x\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
}

// In a session of its own, with the pseudo-terminal as its controlling terminal and the
// given TERM and locale, the child opens the terminal, draws and closes it.
int open_in_session(const Pty& pty, const char* term, const char* locale, std::string& output) {
  return run_child(pty, output, [&] {
    setsid();
    int controlling = ::open(pty.slave_name.c_str(), O_RDWR);
    ioctl(controlling, TIOCSCTTY, 0);
    ::close(controlling);
    if (term == nullptr) {
      unsetenv("TERM");
    } else {
      setenv("TERM", term, 1);
    }
    setenv("LC_ALL", locale, 1);
    Console console;
    Terminal* terminal = terminal_open();
    if (terminal == nullptr) {
      _exit(3);
    }
    terminal_connect(console, terminal);
    console_write(console, "A\xC9");
    console_show(console);
    terminal_close(terminal, console);
    _exit(0);
  });
}

TEST(TerminalOpen, DrawsOnTheControllingTerminal) {
  Pty pty = open_pty(25, 80);
  ASSERT_GE(pty.slave, 0);
  std::string output;
  int status = open_in_session(pty, "xterm", "C", output);
  close_pty(pty);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, hide + clear + "A+\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
}

TEST(TerminalOpen, Utf8LocaleDrawsUnicodeGlyphs) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) {
    GTEST_SKIP() << "no C.UTF-8 locale";
  }
  freelocale(utf8);
  Pty pty = open_pty(25, 80);
  ASSERT_GE(pty.slave, 0);
  std::string output;
  int status = open_in_session(pty, "xterm", "C.UTF-8", output);
  close_pty(pty);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, hide + clear + "A╔\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
}

TEST(TerminalOpen, NoTerminalTypeNoTerminal) {
  for (const char* term : {static_cast<const char*>(nullptr), "", "dumb"}) {
    Pty pty = open_pty(25, 80);
    ASSERT_GE(pty.slave, 0);
    std::string output;
    int status = open_in_session(pty, term, "C", output);
    close_pty(pty);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << (term == nullptr ? "unset" : term);
    EXPECT_EQ(output, "");
  }
}

// A signal that ends the program while it is in the background writes nothing: the shell
// has the terminal, and the restore went out as the program left the foreground.
TEST(TerminalOpen, SignalInTheBackgroundLeavesTheTerminalAlone) {
  Pty pty = open_pty(25, 80);
  ASSERT_GE(pty.slave, 0);
  std::string output;
  int status = run_child(pty, output, [&] {
    // The child stands for the shell, the session leader; its own child, the program, gets
    // a process group of its own, as a job does.
    setsid();
    int controlling = ::open(pty.slave_name.c_str(), O_RDWR);
    ioctl(controlling, TIOCSCTTY, 0);
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C", 1);
    pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      // So that the job may hand the terminal to the shell from the background.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(controlling, getpgrp());
      Console console;
      terminal_connect(console, terminal_open());
      console_write(console, "x");
      console_show(console);
      tcsetpgrp(controlling, getppid());
      raise(SIGTERM);
      _exit(1);
    }
    int program_status = 0;
    waitpid(program, &program_status, 0);
    _exit(WIFSIGNALED(program_status) && WTERMSIG(program_status) == SIGTERM ? 0 : 1);
  });
  close_pty(pty);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, hide + clear + "x");
}

TEST(TerminalOpen, NoControllingTerminal) {
  Pty pty = open_pty(25, 80);
  ASSERT_GE(pty.slave, 0);
  std::string output;
  int status = run_child(pty, output, [] {
    setsid();
    setenv("TERM", "xterm", 1);
    _exit(terminal_open() == nullptr ? 0 : 1);
  });
  close_pty(pty);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalOpen, LocaleOfTheProgramIsLeftAlone) {
  std::string before = setlocale(LC_CTYPE, nullptr);
  locale_is_utf8();
  EXPECT_EQ(setlocale(LC_CTYPE, nullptr), before);
}

}  // namespace
