// Shows a Console on the user's real terminal: the controlling terminal (/dev/tty), never
// standard output. The Console is the back buffer; the terminal keeps a front buffer of what
// it has drawn and sends only the cells that changed.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"

struct Terminal;

// A frame at most every 1/30 s: faster than the eye can follow a changing counter, so the
// screen looks live, and slow enough that drawing costs the run nothing it could measure.
inline constexpr std::int64_t frame_interval_ns = 1'000'000'000 / 30;

// Opens the controlling terminal for drawing. Returns nullptr, and draws nothing then or
// later, when there is no controlling terminal or it cannot place its cursor (TERM unset or
// "dumb"). While a terminal is open, SIGINT, SIGTERM, SIGHUP and SIGQUIT restore the
// terminal (cursor shown, attributes reset, cursor below the screen) before the program
// dies of the signal, and SIGTSTP before it stops; once continued (SIGCONT) it draws the
// whole screen again. While the program is in the background it draws nothing and the run
// goes on; a frame that the terminal refuses there (SIGTTOU) is not written.
Terminal* terminal_open();

// True when a frame is due: the frame interval has passed since the last one, or the whole
// screen is to be drawn again after a stop. Cheap enough to ask for every line of a listing;
// it reads the clock and the signals' news only now and then.
bool terminal_due(Terminal& terminal);

// Draws a frame of the console now, or sends more of the last one while a slow terminal is
// still taking it; never waits.
void terminal_draw(Terminal& terminal, const Console& console);

// Makes the terminal show the console: its frames fall due and are drawn through the
// console's hooks. A null terminal shows nothing.
void terminal_connect(Console& console, Terminal* terminal);

// Draws the console's last state, shows the cursor on the line below the screen and
// releases the terminal. Waits for a slow or stopped terminal as long as it takes; not for
// one that is gone (hung up, failing its writes), nor in the background, where the shell has
// the terminal and nothing is drawn.
void terminal_close(Terminal* terminal, const Console& console);

// The pieces below the three calls above, for the tests.

// Draws on fd, a terminal opened for writing without blocking, which the Terminal then owns;
// utf8 chooses UTF-8 glyphs over ASCII stand-ins. Installs the signal handlers.
Terminal* terminal_attach(int fd, bool utf8);

// The system calls the terminal makes, so that a test can stand in for a slow, failing or
// resized terminal and for the clock.
struct TerminalCalls {
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
  int (*window_size)(int fd, winsize* size);
  // CLOCK_MONOTONIC_COARSE in nanoseconds.
  std::int64_t (*now_ns)();
  // The terminal's foreground process group, as tcgetpgrp gives it.
  pid_t (*foreground_group)(int fd);
};

// The real calls, unless a test has put others in their place.
extern TerminalCalls terminal_calls;

// What the terminal shows, as far as the program knows: the cells it has drawn, and the
// clears and bells of the console it has passed on.
struct FrontBuffer {
  std::array<std::uint8_t, screen_width * screen_height> glyphs{};
  std::array<std::uint8_t, screen_width * screen_height> attributes{};
  // The part of the screen shown, its top-left rows by columns; 0 before the first frame,
  // while the terminal's content is unknown.
  int rows = 0;
  int columns = 0;
  std::uint64_t screen_clears = 0;
  std::uint64_t bells = 0;
};

// The bytes of one frame that bring a terminal of the given size from `front` to the
// console, which `front` then holds. Empty when the terminal already shows the console.
std::string render_frame(const Console& console, FrontBuffer& front, int terminal_rows,
                         int terminal_columns, bool utf8);

// The SGR sequence that selects a PC text attribute, from the terminal's default colours on.
std::string attribute_sgr(std::uint8_t attribute);

// The bytes that hand the terminal back to the shell after a screen of `shown_rows` rows:
// attributes reset, cursor shown, at the start of the line below the screen. With `cancel`,
// first a CAN, which ends an escape sequence that a partial write cut short. Writes no more
// than restore_size_max bytes into `out` and returns how many; safe in a signal handler.
inline constexpr std::size_t restore_size_max = 32;
std::size_t restore_bytes(char* out, int shown_rows, bool cancel);

// Whether a terminal of this TERM can place its cursor.
bool terminal_type_usable(const char* term);

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) uses UTF-8.
bool locale_is_utf8();
