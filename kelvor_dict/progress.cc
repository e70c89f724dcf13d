// The progress line: its text, when it is drawn, and how it is erased.
#include "kelvor_dict/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/system_calls.h"

namespace {

// What a signal handler needs to erase the line: the descriptor while a line is shown, and the
// bytes that erase it. A handler may read nothing else, so this is the one state kept outside
// a Progress.
struct ShownLine {
  // Also the guard of the two fields below: it is -1 whenever they are being changed, and the
  // handler touches them only after taking a descriptor from here.
  std::atomic<int> fd{-1};
  // The longest content is a carriage return, 500 blanks and another carriage return, 502 bytes;
  // raising widest_line needs more room here.
  char erase[8 + 512] = {};
  std::atomic<std::size_t> erase_size{0};
};
ShownLine shown_line;

constexpr int widest_line = 500;

// The signals that end a program at a key or a request: each erases the line first. One the
// program was started with ignored (nohup) stays ignored.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The signal is blocked while its handler runs, so the raised one waits until the return and then
// ends the program by its default action, which the parent process can see.
extern "C" void erase_and_die(int signal_number) {
  progress_erase_for_signal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void erase_at_ending_signals() {
  for (int signal_number : ending_signals) {
    struct sigaction before {};
    // Only a default action is replaced. A second call finds erase_and_die in place and changes
    // nothing, and the output file's handler, if already there, stays: it erases the line itself.
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_DFL) {
      struct sigaction action {};
      action.sa_handler = erase_and_die;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
  }
}

}  // namespace

// Lets the output file's code recognise this handler as one that ends the program, so that it may
// put its own in front and restore this one later.
bool progress_signal_handler(void (*handler)(int)) {
  return handler == erase_and_die;
}

namespace {

// Scales by 1024 for bytes and 1000 for the rest: 1536 bytes give "1.5 KiB", 2500 records "2.5k".
std::string count_text(double count, ProgressUnit unit) {
  static constexpr const char* byte_units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  static constexpr const char* count_units[] = {"", "k", "M", "G", "T"};
  double base = unit == ProgressUnit::bytes ? 1024 : 1000;
  int scale = 0;
  // The limit lies just below the base so that rounding cannot print a full base: 999.6 becomes
  // "1.0k", not "1000". The scale stops at 4, the last entry of both tables.
  while (count >= base * 0.9995 && scale < 4) {
    count /= base;
    ++scale;
  }
  char text[32];
  const char* suffix = unit == ProgressUnit::bytes ? byte_units[scale] : count_units[scale];
  std::snprintf(text, sizeof text, scale == 0 ? "%.0f%s%s" : "%.1f%s%s", count,
                unit == ProgressUnit::bytes && scale > 0 ? " " : "", suffix);
  return text;
}

const char* unit_name(ProgressUnit unit) {
  switch (unit) {
    case ProgressUnit::bytes:
      return "";
    case ProgressUnit::records:
      return " records";
    case ProgressUnit::pages:
      return " pages";
    case ProgressUnit::steps:
      return " steps";
  }
  return "";
}

// Rounds to whole seconds first, so that a carry reaches the minutes: 59.6 gives "1:00", and 3725
// gives "1:02:05".
std::string duration_text(double seconds) {
  long long whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string bar_text(const ProgressStep& step, int width) {
  std::string bar(static_cast<std::size_t>(width), ' ');
  if (step.total > 0) {
    // Capped at 1, since a step may do more than its announced total and the fill must stay inside
    // the bar.
    double share = std::min(1.0, static_cast<double>(step.done) / static_cast<double>(step.total));
    std::fill_n(bar.begin(), static_cast<std::size_t>(share * width), '=');
  } else if (width >= 3) {
    // A step of unknown length: a mark that goes to and fro as time passes.
    int span = width - 3;
    // Eight places a second over a cycle of twice the span; the second half is mirrored. With
    // width 10 the span is 7: at 1.25 seconds the place is 10, which folds back to 4. A span of 0
    // is kept away from the remainder, which would divide by zero.
    int at = span == 0 ? 0 : static_cast<int>(step.seconds * 8) % (2 * span);
    at = at > span ? 2 * span - at : at;
    bar.replace(static_cast<std::size_t>(at), 3, "<=>");
  }
  return "[" + bar + "]";
}

int terminal_width(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  // Used when the descriptor is no terminal or the terminal reports no columns.
  return 80;
}

// The error is dropped: a progress line that cannot be written must not stop the work.
void write_all(int fd, const char* bytes, std::size_t size) {
  int error = 0;
  write_retrying(::write, fd, bytes, size, error);
}

void erase_shown(Progress& progress) {
  if (progress.shown_width > 0) {
    // Withdrawn before the write, so that a signal from here on does not erase a second time.
    shown_line.fd.store(-1);
    write_all(progress.fd, shown_line.erase, shown_line.erase_size.load());
    progress.shown_width = 0;
  }
}

// Called only while shown_line.fd is -1, as the handler could otherwise read half-changed bytes.
// Without the escape sequence the line is overwritten with blanks, and the last carriage return
// brings the cursor back to the start.
void set_erase_bytes(const Progress& progress, int width) {
  std::size_t size = 0;
  shown_line.erase[size++] = '\r';
  if (progress.erase_to_end) {
    std::memcpy(shown_line.erase + size, "\033[K", 3);
    size += 3;
  } else {
    std::memset(shown_line.erase + size, ' ', static_cast<std::size_t>(width));
    size += static_cast<std::size_t>(width);
    shown_line.erase[size++] = '\r';
  }
  shown_line.erase_size.store(size);
}

void draw(Progress& progress, ProgressClock::time_point now) {
  ProgressStep step{progress.name, progress.done, progress.total, progress.unit,
                    std::chrono::duration<double>(now - progress.step_started).count()};
  // The last column is left free: a terminal that wraps there would move the cursor down.
  int width = std::min(widest_line, terminal_width(progress.fd) - 1);
  if (width < 1) {
    return;
  }
  std::string text = progress_text(step, width);
  std::string bytes = "\r" + text;
  if (progress.erase_to_end) {
    bytes += "\033[K";
  } else if (progress.shown_width > static_cast<int>(text.size())) {
    // Blanks cover what a longer earlier line left to the right of the new text.
    bytes.append(static_cast<std::size_t>(progress.shown_width) - text.size(), ' ');
  }
  // The order matters: the descriptor is withdrawn, the line drawn, the erase bytes rebuilt, and
  // only then is the descriptor published again.
  shown_line.fd.store(-1);
  write_all(progress.fd, bytes.data(), bytes.size());
  // The widest line so far, not the latest, so that erasing with blanks covers everything drawn.
  progress.shown_width = std::max(progress.shown_width, static_cast<int>(text.size()));
  set_erase_bytes(progress, progress.shown_width);
  shown_line.fd.store(progress.fd);
  progress.drawn = now;
}

// How many more units until the clock is read again: about a hundredth of a second's work at
// the step's rate so far, so that reading the clock costs nothing beside the work.
std::uint64_t units_to_next_look(const Progress& progress, ProgressClock::time_point now) {
  double seconds = std::chrono::duration<double>(now - progress.step_started).count();
  double per_second = seconds > 0 ? static_cast<double>(progress.done) / seconds : 0;
  // At 50,000 units a second the next look is 500 units on. The minimum of 1 keeps the count
  // moving forward for slow steps and at the start, when the rate is 0.
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(per_second / 100));
}

}  // namespace

std::string progress_text(const ProgressStep& step, int width) {
  std::string name(step.name);
  std::string share;
  if (step.total > 0) {
    char text[8];
    double done = std::min(1.0, static_cast<double>(step.done) / static_cast<double>(step.total));
    // Cut, not rounded: 999 of 1000 shows 99%, and 100% appears only when the step is done.
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(done * 100));
    share = text;
  } else {
    share = count_text(static_cast<double>(step.done), step.unit) + unit_name(step.unit);
  }
  std::string rate, left;
  // In the first fifth of a second, or with nothing done, a rate would be wild or zero; both texts
  // then stay empty and are left out.
  if (step.seconds > 0.2 && step.done > 0) {
    double per_second = static_cast<double>(step.done) / step.seconds;
    rate = count_text(per_second, step.unit) + unit_name(step.unit) + "/s";
    if (step.total > step.done) {
      left = duration_text(static_cast<double>(step.total - step.done) / per_second) + " left";
    } else if (step.total == 0) {
      // With no total there is nothing to count down to, so the time already spent is shown.
      left = duration_text(step.seconds);
    }
  }
  auto line = [&](int bar_width, bool with_rate, bool with_left) {
    std::string text = name;
    if (bar_width > 0) {
      text += "  " + bar_text(step, bar_width);
    }
    text += "  " + share;
    if (with_rate && !rate.empty()) {
      text += "  " + rate;
    }
    if (with_left && !left.empty()) {
      text += "  " + left;
    }
    return text;
  };
  constexpr int widest_bar = 30, narrowest_bar = 10;
  // Tries the fullest line first, then drops the rate, then the time too, until a bar of at least
  // 10 fits. The 4 are the two spaces and two brackets around the bar. For "read" at 50% without
  // rate or time, the line takes 10 columns: width 80 leaves 66, cut to 30, while width 23 leaves
  // 9 and gets no bar.
  for (auto [with_rate, with_left] : {std::pair{true, true}, {false, true}, {false, false}}) {
    int room = width - static_cast<int>(line(0, with_rate, with_left).size()) - 4;
    if (room >= narrowest_bar) {
      return line(std::min(room, widest_bar), with_rate, with_left);
    }
  }
  std::string text = line(0, false, false);
  if (static_cast<int>(text.size()) > width) {
    std::string tail = "  " + share;
    int keep = width - static_cast<int>(tail.size());
    // The share outlasts the name: at width 8, a tail of 6 leaves two letters of the name. When
    // not even the tail fits, the share alone is cut to the width.
    text = keep > 0 ? name.substr(0, static_cast<std::size_t>(keep)) + tail
                    : share.substr(0, static_cast<std::size_t>(width));
  }
  return text;
}

Progress::~Progress() {
  progress_close(*this);
}

void progress_open(Progress& progress, ProgressMode mode, int fd) {
  progress.fd = -1;
  const char* type = std::getenv("TERM");
  bool known_type = type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
  bool terminal = isatty(fd) == 1;
  // Any mode but these two draws even where the descriptor is no terminal.
  if (mode == ProgressMode::never || (mode == ProgressMode::automatic && !terminal)) {
    return;
  }
  progress.fd = fd;
  progress.erase_to_end = known_type;
  erase_at_ending_signals();
  progress.started = progress.now();
  progress.step_started = progress.started;
  progress.next_look = 0;
}

void progress_begin(Progress& progress, std::string_view name, std::uint64_t total,
                    ProgressUnit unit) {
  progress.name = name;
  progress.done = 0;
  progress.total = total;
  progress.unit = unit;
  progress.next_look = 0;
  // The clock is read only when a line can be drawn. A line already shown stays until the next
  // draw writes over it.
  if (progress.fd >= 0) {
    progress.step_started = progress.now();
  }
}

void progress_look(Progress& progress) {
  if (progress.fd < 0) {
    // Puts the next look out of reach, so that a closed progress costs no more clock readings.
    progress.next_look = UINT64_MAX;
    return;
  }
  auto now = progress.now();
  progress.next_look = progress.done + units_to_next_look(progress, now);
  // The delay counts from the opening, not from the step, so a short run shows nothing. The first
  // line need not wait for the interval.
  if (now - progress.started >= progress_delay &&
      (progress.shown_width == 0 || now - progress.drawn >= progress_interval)) {
    draw(progress, now);
  }
}

void begin_file_step(Progress* progress, std::string_view step) {
  if (progress != nullptr) {
    // A total of 0 means unknown length: the bar goes to and fro and the bytes are counted.
    progress_begin(*progress, step, 0, ProgressUnit::bytes);
  }
}

// May be called again, as the destructor does: the descriptor is then -1 and nothing is erased
// twice.
void progress_close(Progress& progress) {
  if (progress.fd >= 0) {
    erase_shown(progress);
    progress.fd = -1;
  }
  progress.next_look = UINT64_MAX;
}

void progress_erase_for_signal() {
  // Taken and cleared in one step, so that a second signal arriving meanwhile finds -1 and writes
  // nothing.
  int fd = shown_line.fd.exchange(-1);
  if (fd >= 0) {
    ssize_t ignored = ::write(fd, shown_line.erase, shown_line.erase_size.load());
    (void)ignored;
  }
}
