// The terminal renderer: frames of the console model on /dev/tty, the signals that hand the
// terminal back, and job control.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console/cp437.h"
#include "files/system_calls.h"

namespace {

// Most console updates only count down; reading the clock at every 64th keeps an update at a
// few nanoseconds without making a frame noticeably late.
constexpr int updates_per_clock_read = 64;

// How long the restore may wait for a slow terminal when a signal ends or stops the program:
// a user who pressed Ctrl-C wants it to end now.
constexpr int signal_wait_ms = 1000;

// The signals whose handlers keep the terminal whole: those that end the program by default
// (from the keyboard, a hangup or kill), then job control's stop, continue and the stop of a
// background job that writes to its terminal.
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGTTOU};
constexpr std::size_t signal_count = std::size(handled_signals);

// A VT100's size, for a terminal that does not tell its own.
constexpr int fallback_rows = 24;
constexpr int fallback_columns = 80;

// Light grey on black in high intensity: the terminal's default colours in bold.
constexpr std::uint8_t bright_attribute = 0x0F;

// What a signal handler needs of the open terminal: its descriptor, once bytes of a frame
// have gone out to it (-1 before, after a failure and after the close), and the rows of the
// screen shown.
volatile std::sig_atomic_t signal_fd = -1;
volatile std::sig_atomic_t signal_shown_rows = 0;

// Set by a signal handler on any thread when what the terminal shows is no longer known: the
// program was stopped or continued, or a write from the background was refused. No more of
// the frame on its way is written; the next frame, due at once, draws the whole screen.
std::atomic<bool> screen_unknown{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in signal handlers");

int real_window_size(int fd, winsize* size) {
  return ::ioctl(fd, TIOCGWINSZ, size);
}

std::int64_t coarse_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

TerminalCalls terminal_calls = {::write, ::poll, real_window_size, coarse_now_ns, ::tcgetpgrp};

struct Terminal {
  // First, as the one member that most updates touch.
  int updates_to_clock_read = 1;
  int fd = -1;
  bool utf8 = false;
  bool failed = false;
  // Whether any byte has gone out to the terminal.
  bool shown = false;
  std::int64_t last_frame_ns = 0;
  FrontBuffer front;
  // The frame on its way out: the bytes from `sent` on are still to be written.
  std::string pending;
  std::size_t sent = 0;
  std::array<struct sigaction, signal_count> previous_actions{};
  std::array<bool, signal_count> handled{};
};

namespace {

// Where the terminal's cursor stands and which attribute it writes in, as far as a frame
// knows: 0 and -1 where it does not.
struct Pen {
  int row = 0;
  int column = 0;
  int attribute = -1;
};

void append_number(std::string& out, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) {
    out += digits[--count];
  }
}

void move_to(std::string& out, Pen& pen, int row, int column) {
  if (pen.row == row && pen.column == column) {
    return;
  }
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, column);
  out += 'H';
  pen.row = row;
  pen.column = column;
}

void use_attribute(std::string& out, Pen& pen, std::uint8_t attribute) {
  if (pen.attribute != attribute) {
    out += attribute_sgr(attribute);
    pen.attribute = attribute;
  }
}

void draw_cell(std::string& out, Pen& pen, std::uint8_t glyph, std::uint8_t attribute, int row,
               int column, bool utf8) {
  move_to(out, pen, row, column);
  use_attribute(out, pen, attribute);
  if (utf8) {
    out += cp437_utf8(glyph);
  } else {
    out += cp437_ascii(glyph);
  }
  ++pen.column;
}

// Every row that changed starts with a cursor position, never with a line feed, so nothing
// scrolls, and the wrap that a glyph in the terminal's last column leaves pending is cancelled.
void draw_row(std::string& out, Pen& pen, const Console& console, FrontBuffer& front, int row,
              bool utf8) {
  std::size_t start = static_cast<std::size_t>((row - 1) * screen_width);
  auto width = static_cast<std::size_t>(front.columns);
  if (std::memcmp(&console.glyphs[start], &front.glyphs[start], width) == 0 &&
      std::memcmp(&console.attributes[start], &front.attributes[start], width) == 0) {
    return;
  }
  for (int column = 1; column <= front.columns; ++column) {
    std::size_t at = start + static_cast<std::size_t>(column - 1);
    if (console.glyphs[at] == front.glyphs[at] && console.attributes[at] == front.attributes[at]) {
      continue;
    }
    draw_cell(out, pen, console.glyphs[at], console.attributes[at], row, column, utf8);
    front.glyphs[at] = console.glyphs[at];
    front.attributes[at] = console.attributes[at];
  }
}

// Erases the terminal, which then shows blanks in its default colours, with its cursor home.
void clear_terminal(std::string& out, Pen& pen, const Console& console, FrontBuffer& front,
                    int rows, int columns) {
  out += "\x1b[0m\x1b[H\x1b[2J";
  front.glyphs.fill(' ');
  front.attributes.fill(default_attribute);
  front.rows = rows;
  front.columns = columns;
  front.screen_clears = console.screen_clears;
  pen = {1, 1, default_attribute};
}

}  // namespace

std::string attribute_sgr(std::uint8_t attribute) {
  if (attribute == default_attribute) {
    return "\x1b[0m";
  }
  if (attribute == bright_attribute) {
    return "\x1b[0;1m";
  }
  // The PC's colour bits are blue, green, red from bit 0 up; ANSI's red, green, blue.
  static constexpr char ansi_colour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string sgr = "\x1b[0;";
  sgr += (attribute & 0x08) != 0 ? '9' : '3';
  sgr += ansi_colour[attribute & 0x07];
  sgr += ";4";
  sgr += ansi_colour[(attribute >> 4) & 0x07];
  if ((attribute & 0x80) != 0) {
    sgr += ";5";
  }
  sgr += 'm';
  return sgr;
}

std::string render_frame(const Console& console, FrontBuffer& front, int terminal_rows,
                         int terminal_columns, bool utf8) {
  int rows = std::clamp(terminal_rows, 1, screen_height);
  int columns = std::clamp(terminal_columns, 1, screen_width);
  std::string out;
  Pen pen;
  // The cursor stays hidden while the program draws: hopping from cell to cell, it would only
  // flicker.
  if (front.rows == 0) {
    out += "\x1b[?25l";
  }
  // The first frame clears the terminal, as the console starts blank, and so does a clear of
  // the whole screen. So does a new size: the terminal may have moved or reflowed what it
  // showed, and a grown terminal has cells never drawn.
  if (front.rows != rows || front.columns != columns ||
      front.screen_clears != console.screen_clears) {
    clear_terminal(out, pen, console, front, rows, columns);
  }
  for (int row = 1; row <= rows; ++row) {
    draw_row(out, pen, console, front, row, utf8);
  }
  // Whatever else reaches the terminal between frames, an echoed ^C say, shows in its
  // default colours.
  if (pen.attribute != -1 && pen.attribute != default_attribute) {
    out += "\x1b[0m";
  }
  if (front.bells != console.bells) {
    out += '\a';
    front.bells = console.bells;
  }
  return out;
}

std::size_t restore_bytes(char* out, int shown_rows, bool cancel) {
  std::size_t size = 0;
  auto put = [&](const char* text) {
    while (*text != '\0') {
      out[size++] = *text++;
    }
  };
  if (cancel) {
    put("\x18");
  }
  put("\x1b[0m\x1b[?25h\x1b[");
  // By hand, as no formatting function of the library is safe in a signal handler.
  int row = std::clamp(shown_rows, 1, screen_height);
  if (row >= 10) {
    out[size++] = static_cast<char>('0' + row / 10);
  }
  out[size++] = static_cast<char>('0' + row % 10);
  put(";1H\r\n");
  return size;
}

bool terminal_type_usable(const char* term) {
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

bool locale_is_utf8() {
  // A locale object of its own rather than setlocale: the program's global locale, on which
  // the character classes of the rest of the program depend, stays "C".
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    return false;
  }
  bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
  freelocale(locale);
  return utf8;
}

namespace {

// Writes the bytes from a signal handler, with async-signal-safe calls only.
void write_from_handler(int fd, const char* bytes, std::size_t size) {
  int error = 0;
  std::size_t done = write_retrying(::write, fd, bytes, size, error);
  pollfd ready{fd, POLLOUT, 0};
  while (done < size && (error == EAGAIN || error == EWOULDBLOCK) &&
         ::poll(&ready, 1, signal_wait_ms) > 0) {
    error = 0;
    done += write_retrying(::write, fd, bytes + done, size - done, error);
  }
}

// Whether the program's process group is not the terminal's foreground one: the shell, or
// another job, has the terminal. A descriptor that is no terminal, or no longer one, counts
// as the foreground.
bool group_in_background(pid_t foreground_group) {
  return foreground_group > 0 && foreground_group != getpgrp();
}

// Hands the terminal back from a signal handler, when the program has drawn on it and has
// it: in the background the shell owns it, and the restore went out as the program left
// the foreground.
void restore_from_handler() {
  int fd = signal_fd;
  if (fd >= 0 && !group_in_background(tcgetpgrp(fd))) {
    char bytes[restore_size_max];
    write_from_handler(fd, bytes, restore_bytes(bytes, signal_shown_rows, true));
  }
}

void restore_and_die(int signal_number) {
  int saved_errno = errno;
  restore_from_handler();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Blocked until the handler returns, then delivered with its default action: the program
  // dies of the signal, and its parent sees that.
  raise(signal_number);
  errno = saved_errno;
}

// Ctrl-Z: the terminal goes back to the shell as at the end, then the program stops as it
// would without the handler, and once continued it draws the whole screen again.
void restore_and_stop(int signal_number) {
  int saved_errno = errno;
  // First, so that the main flow writes no more of its frame after the restore.
  screen_unknown = true;
  restore_from_handler();
  struct sigaction ours {};
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  // Delivered at once to this thread, it stops the whole process here, until SIGCONT. In an
  // orphaned process group, where nobody could continue it, the system discards it.
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(signal_number);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  sigaction(signal_number, &ours, nullptr);
  screen_unknown = true;
  errno = saved_errno;
}

// SIGCONT, and SIGTTOU for a frame written from the background: the screen must be drawn
// whole when the program next has the terminal.
void forget_the_screen(int) {
  screen_unknown = true;
}

struct SignalHandling {
  void (*handler)(int);
  int flags;
};

SignalHandling handling_of(int signal_number) {
  switch (signal_number) {
    // Stopping and continuing interrupt no file call of the run.
    case SIGTSTP:
      return {restore_and_stop, SA_RESTART};
    case SIGCONT:
      return {forget_the_screen, SA_RESTART};
    // Not restarted: the write that the terminal refused must come back, or the system would
    // refuse it again and again.
    case SIGTTOU:
      return {forget_the_screen, 0};
    default:
      return {restore_and_die, 0};
  }
}

void install_signal_handlers(Terminal& terminal) {
  for (std::size_t i = 0; i < signal_count; ++i) {
    struct sigaction& previous = terminal.previous_actions[i];
    if (sigaction(handled_signals[i], nullptr, &previous) != 0) {
      continue;
    }
    // A signal that the program was started to ignore (under nohup, as a background job)
    // stays ignored.
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    SignalHandling handling = handling_of(handled_signals[i]);
    struct sigaction action {};
    action.sa_handler = handling.handler;
    action.sa_flags = handling.flags;
    sigemptyset(&action.sa_mask);
    for (int signal_number : handled_signals) {
      sigaddset(&action.sa_mask, signal_number);
    }
    terminal.handled[i] = sigaction(handled_signals[i], &action, nullptr) == 0;
  }
}

void restore_signal_actions(Terminal& terminal) {
  for (std::size_t i = 0; i < signal_count; ++i) {
    if (terminal.handled[i]) {
      sigaction(handled_signals[i], &terminal.previous_actions[i], nullptr);
    }
  }
}

// A terminal that fails a write (gone, hung up, closed) is not drawn on again; the run goes
// on without it.
void give_up(Terminal& terminal) {
  terminal.failed = true;
  terminal.pending.clear();
  terminal.sent = 0;
  signal_fd = -1;
}

// The terminal's write, refused while the screen is unknown: the rest of a frame that a stop
// cut short would land among the shell's text.
ssize_t write_while_known(int fd, const void* bytes, std::size_t size) {
  if (screen_unknown) {
    errno = EAGAIN;
    return -1;
  }
  return terminal_calls.write(fd, bytes, size);
}

// Writes as much of the pending frame as the terminal takes without waiting.
void send_pending(Terminal& terminal) {
  int error = 0;
  std::size_t sent =
      write_retrying(write_while_known, terminal.fd, terminal.pending.data() + terminal.sent,
                     terminal.pending.size() - terminal.sent, error);
  if (sent > 0) {
    terminal.sent += sent;
    terminal.shown = true;
    signal_fd = terminal.fd;
  }
  if (error == EAGAIN || error == EWOULDBLOCK) {
    return;
  }
  if (error != 0) {
    give_up(terminal);
    return;
  }
  terminal.pending.clear();
  terminal.sent = 0;
}

// Forgets what the terminal shows, so that the next frame hides the cursor, clears the
// terminal and draws every cell; the bells already rung stay rung.
void forget_front(Terminal& terminal) {
  terminal.front.rows = 0;
  terminal.front.columns = 0;
  terminal.pending.clear();
  terminal.sent = 0;
}

// Whether the terminal is the program's to draw on now; forgets what it shows when not, or
// when a signal made it unknown.
bool terminal_ours(Terminal& terminal) {
  if (screen_unknown.exchange(false)) {
    forget_front(terminal);
  }
  if (terminal.failed) {
    return false;
  }
  if (group_in_background(terminal_calls.foreground_group(terminal.fd))) {
    forget_front(terminal);
    return false;
  }
  return true;
}

// Waits until the terminal takes bytes again, for as long as that takes: output stopped with
// Ctrl-S waits for Ctrl-Q. A terminal that has hung up is given up; a signal ends the wait.
void wait_for_room(Terminal& terminal) {
  pollfd ready{terminal.fd, POLLOUT, 0};
  if (terminal_calls.poll(&ready, 1, -1) > 0 &&
      (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    give_up(terminal);
  }
}

// The terminal's size, read at every frame: an ioctl 30 times a second costs nothing, where a
// SIGWINCH handler would interrupt the program's file calls.
void terminal_size(const Terminal& terminal, int& rows, int& columns) {
  winsize size{};
  if (terminal_calls.window_size(terminal.fd, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  } else {
    rows = fallback_rows;
    columns = fallback_columns;
  }
}

void render_pending(Terminal& terminal, const Console& console) {
  int rows = 0;
  int columns = 0;
  terminal_size(terminal, rows, columns);
  terminal.pending = render_frame(console, terminal.front, rows, columns, terminal.utf8);
  terminal.sent = 0;
  signal_shown_rows = terminal.front.rows;
}

bool console_written(const Console& console) {
  Console untouched;
  return console.screen_clears != 0 || console.bells != 0 || console.glyphs != untouched.glyphs ||
         console.attributes != untouched.attributes;
}

// Sends the rest of the frame on its way, then the console's last state and the restore,
// waiting as long as the terminal takes, as any program writing to its terminal does. Stops
// when the terminal is gone or the program is in the background; a stop and continue on the
// way starts the last state over on a cleared terminal.
void hand_back(Terminal& terminal, const Console& console) {
  bool last_state_rendered = false;
  while (terminal_ours(terminal)) {
    if (terminal.front.rows == 0) {
      last_state_rendered = false;
    }
    if (terminal.pending.empty()) {
      if (last_state_rendered) {
        return;
      }
      render_pending(terminal, console);
      char restore[restore_size_max];
      terminal.pending.append(restore, restore_bytes(restore, terminal.front.rows, false));
      last_state_rendered = true;
    }
    send_pending(terminal);
    if (!terminal.failed && !terminal.pending.empty()) {
      wait_for_room(terminal);
    }
  }
}

}  // namespace

Terminal* terminal_attach(int fd, bool utf8) {
  auto* terminal = new Terminal;
  terminal->fd = fd;
  terminal->utf8 = utf8;
  terminal->last_frame_ns = terminal_calls.now_ns() - frame_interval_ns;
  screen_unknown = false;
  install_signal_handlers(*terminal);
  return terminal;
}

Terminal* terminal_open() {
  if (!terminal_type_usable(std::getenv("TERM"))) {
    return nullptr;
  }
  // A descriptor of its own, so that non-blocking writes leave the standard streams alone.
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return nullptr;
  }
  return terminal_attach(fd, locale_is_utf8());
}

bool terminal_due(Terminal& terminal) {
  if (--terminal.updates_to_clock_read > 0) {
    return false;
  }
  terminal.updates_to_clock_read = updates_per_clock_read;
  return !terminal.failed &&
         (screen_unknown || terminal_calls.now_ns() - terminal.last_frame_ns >= frame_interval_ns);
}

void terminal_draw(Terminal& terminal, const Console& console) {
  if (terminal.failed) {
    return;
  }
  terminal.last_frame_ns = terminal_calls.now_ns();
  // In the background the run goes on without its screen, which is drawn whole once the
  // program has the terminal again.
  if (!terminal_ours(terminal)) {
    return;
  }
  // A slow terminal still taking the last frame gets no new one: it catches up with the
  // latest state at its own pace, a few frames a second, and the run never waits for it.
  send_pending(terminal);
  if (terminal.failed || !terminal.pending.empty()) {
    return;
  }
  render_pending(terminal, console);
  send_pending(terminal);
}

void terminal_connect(Console& console, Terminal* terminal) {
  if (terminal == nullptr) {
    console.frame_due = nullptr;
    console.show = nullptr;
    return;
  }
  console.frame_due = [terminal] { return terminal_due(*terminal); };
  console.show = [terminal](const Console& shown) { terminal_draw(*terminal, shown); };
}

void terminal_close(Terminal* terminal, const Console& console) {
  if (terminal == nullptr) {
    return;
  }
  // A console that nothing was written to leaves the terminal exactly as it was; one that
  // was written to ends drawn, even if no frame fell due while it was written.
  if (terminal->front.rows != 0 || terminal->shown || console_written(console)) {
    hand_back(*terminal, console);
  }
  signal_fd = -1;
  restore_signal_actions(*terminal);
  ::close(terminal->fd);
  delete terminal;
}
