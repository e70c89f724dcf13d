// One line of progress on standard error while a long command works: the step, a bar with the
// share done, the rate and the time left, measured from the work itself (bytes read, records,
// pages, SQLite's own steps). It shows only on a terminal (or when asked for), only once a
// command has run for half a second, at most ten times a second, and is erased whenever the
// command ends, so that the terminal is left as it was and standard output is never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

enum class ProgressMode { automatic, always, never };

// What the count of a step counts, for its rate.
enum class ProgressUnit { bytes, records, pages, steps };

// One step of a command's work as the line shows it; a total of 0 is a step whose end is not
// known beforehand (the line then shows the count, the rate and the time spent).
struct ProgressStep {
  std::string_view name;
  std::uint64_t done = 0, total = 0;
  ProgressUnit unit = ProgressUnit::bytes;
  double seconds = 0;  // since the step began
};

// The line for a step, at most `width` columns of plain ASCII: the parts that do not fit are
// left out, the rate and the time left first, then the bar shrinks, then the name is cut.
std::string progress_text(const ProgressStep& step, int width);

using ProgressClock = std::chrono::steady_clock;

struct Progress {
  int fd = -1;               // where the line goes; -1: nowhere
  bool erase_to_end = true;  // the terminal knows ESC [ K; else blanks erase the line
  ProgressClock::time_point (*now)() = &ProgressClock::now;
  ProgressClock::time_point started, step_started, drawn;
  std::string name;
  std::uint64_t done = 0, total = 0, next_look = 0;
  ProgressUnit unit = ProgressUnit::bytes;
  int shown_width = 0;  // columns of the line now on the terminal; 0: none
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();  // erases the line
};

inline constexpr auto progress_delay = std::chrono::milliseconds(500);
inline constexpr auto progress_interval = std::chrono::milliseconds(100);

// Shows progress on `fd` (standard error) as `mode` says: `automatic` only when it is a
// terminal whose type is known (TERM set and not "dumb" for the erasing escape; blanks then).
void progress_open(Progress& progress, ProgressMode mode, int fd = 2);

// Begins a step; the line shows it from the next look at the clock.
void progress_begin(Progress& progress, std::string_view name, std::uint64_t total,
                    ProgressUnit unit);

void progress_look(Progress& progress);

// Begins a step whose count is the bytes of a load file as its reader reads them (the reader
// sets the total to the file's size); does nothing without a progress.
void begin_file_step(Progress* progress, std::string_view step);

// Adds to the step's count; only every so many units is the clock read, so that a count of
// each record costs next to nothing.
inline void progress_add(Progress& progress, std::uint64_t count) {
  progress.done += count;
  if (progress.done >= progress.next_look) {
    progress_look(progress);
  }
}

// Erases the line, if one is shown, and shows nothing more. Uses no memory of its own, so
// that it can be called after running out of memory.
void progress_close(Progress& progress);

// Erases the line from a signal handler, with nothing but a write; the handlers of the signals
// that end the program call it before they end it.
void progress_erase_for_signal();

// Whether `handler` is the line's own handler of an ending signal, which erases the line and
// ends the program: another handler that does both may stand in for it.
bool progress_signal_handler(void (*handler)(int));
