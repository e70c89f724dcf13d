// The fuzz targets' run of the whole program, twice, in a scratch directory, with a checking stand-
// in for the terminal.
#include "fuzz/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "driver/run.h"
#include "driver/screens.h"
#include "files/system_calls.h"
#include "testing/state_readers.h"

// The fuzz build's terminal: it draws nothing and checks the console at every frame. A
// frame is due one time in `due_one_in` that the program asks, at moments drawn from
// `state`; never when `due_one_in` is 0.
struct Terminal {
  // Advanced by each draw in terminal_due, so equal seeds and equal sequences of asks give the
  // same frames, and an input replays the same way.
  std::uint64_t state;
  // With 1, each ask is due, because a remainder by 1 is 0.
  std::uint64_t due_one_in;
};

namespace {

// remove_directory deletes only the names in these two lists, so a file written under another name
// would keep its rmdir from succeeding.
constexpr const char* listing_names[] = {"columns.dat", "forms.sel", "reports.sel"};
constexpr const char* load_file_names[] = {"kelvor1.dat", "kelvor2.dat", "forms.lod",
                                           "reports.lod"};

// Both are set once by scratch_directory; -1 means that no directory has been made yet. put_file
// and take_file use the descriptor as it stands, so scratch_directory has to run before them.
std::string scratch_path;
int scratch = -1;

// Positions count from 1 and both window edges are inclusive, so a window of a single cell passes.
// The numbers are printed first because finding does not return.
void check_console(const Console& console) {
  bool window_on_screen = 1 <= console.left && console.left <= console.right &&
                          console.right <= screen_width && 1 <= console.top &&
                          console.top <= console.bottom && console.bottom <= screen_height;
  bool cursor_in_window = console.left <= console.cursor_column &&
                          console.cursor_column <= console.right &&
                          console.top <= console.cursor_row && console.cursor_row <= console.bottom;
  if (!window_on_screen || !cursor_in_window) {
    std::fprintf(stderr, "window %d,%d-%d,%d cursor %d,%d\n", console.left, console.top,
                 console.right, console.bottom, console.cursor_column, console.cursor_row);
    finding("the console's window or cursor left the 80 by 25 screen");
  }
}

// For trouble in the harness's own surroundings, as opposed to a finding about the program. The
// message is taken from errno, so no other call may come between the failure and this one.
[[noreturn]] void setup_failed(const char* what) {
  std::fprintf(stderr, "fuzz harness: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

// A file that is not there is no error here, since a run need not have created each of them. rmdir
// comes last because it removes only an empty directory.
void remove_directory(const std::string& path) {
  int directory = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    return;
  }
  for (const char* name : listing_names) {
    unlinkat(directory, name, 0);
  }
  for (const char* name : load_file_names) {
    unlinkat(directory, name, 0);
  }
  close(directory);
  rmdir(path.c_str());
}

void remove_scratch() {
  close(scratch);
  remove_directory(scratch_path);
}

// A target that crashed never removed its directory: the directories of processes that are
// gone are removed when the next one starts.
void remove_abandoned_directories(const std::string& base) {
  DIR* directory = opendir(base.c_str());
  if (directory == nullptr) {
    return;
  }
  constexpr std::string_view prefix = "kelvor-fuzz-";
  while (const dirent* entry = readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) {
      continue;
    }
    // atol stops at the first character that is no digit: "kelvor-fuzz-4711-a1B2c3" gives 4711,
    // and a name without a number gives 0, which the next test skips. Zero or a negative number
    // would make kill address process groups.
    pid_t owner = static_cast<pid_t>(std::atol(entry->d_name + prefix.size()));
    // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH says that it
    // is gone; a refusal such as EPERM means that it lives under another user, and its directory
    // stays.
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
      remove_directory(base + "/" + std::string(name));
    }
  }
  closedir(directory);
}

// A private directory under $TMPDIR, or else in memory where possible. The program's files are
// opened in it through the system call seam, so the process's working directory, against which
// libFuzzer takes its corpus and artifact paths, never changes.
int scratch_directory() {
  if (scratch >= 0) {
    return scratch;
  }
  std::string base = "/tmp";
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') {
    base = tmpdir;
  } else if (access("/dev/shm", W_OK | X_OK) == 0) {
    base = "/dev/shm";
  }
  remove_abandoned_directories(base);
  // The process id in the name is what remove_abandoned_directories reads back later; mkdtemp
  // replaces the X's in place, so the pattern then holds the real path.
  std::string pattern = base + "/kelvor-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    setup_failed("cannot make a scratch directory");
  }
  scratch_path = pattern;
  scratch = open(scratch_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scratch < 0) {
    setup_failed("cannot open the scratch directory");
  }
  // Registered only once the directory exists and is open. A trap or an abort does not run exit
  // handlers, which is why a later start has to clean up.
  std::atexit(remove_scratch);
  return scratch;
}

int open_in_scratch(const char* path, int flags, mode_t mode) {
  return openat(scratch_directory(), path, flags, mode);
}

// The old file goes first, so nothing of an earlier input remains: no value leaves the file
// absent, while an empty value creates an empty file.
void put_file(const char* name, std::optional<std::string_view> bytes) {
  if (unlinkat(scratch, name, 0) != 0 && errno != ENOENT) {
    setup_failed(name);
  }
  if (!bytes) {
    return;
  }
  int fd = openat(scratch, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    setup_failed(name);
  }
  std::string_view rest = *bytes;
  // write may take fewer bytes than it is given, so the rest is offered again until none is left.
  while (!rest.empty()) {
    ssize_t written = write(fd, rest.data(), rest.size());
    if (written <= 0) {
      setup_failed(name);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  close(fd);
}

std::optional<std::string> take_file(const char* name) {
  int fd = openat(scratch, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that does not exist gives no value; a file that was created but is empty gives
    // an empty string, and the checks tell the two apart.
    if (errno != ENOENT) {
      setup_failed(name);
    }
    return std::nullopt;
  }
  std::string bytes;
  char buffer[16 * 1024];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

std::string escaped(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so that shown text reads back in one way only: a line feed
    // appears as \x0a and a backslash as \x5c.
    if (c >= 32 && c < 127 && c != '\\') {
      shown.push_back(static_cast<char>(c));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown.append(escape);
    }
  }
  return shown;
}

// FNV-1a over the three listings. An absent listing is hashed as one byte of value 1, which sets
// it apart from an empty one, and the step with 0x100, a value no byte has, marks the end of each
// part, so moving a byte from one listing to the next changes what is hashed.
std::uint64_t input_hash(const Listings& listings) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::optional<std::string_view> part :
       {std::optional(listings.columns), listings.forms, listings.reports}) {
    for (char c : part.value_or("\x01")) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    hash = (hash ^ 0x100) * 1099511628211ULL;
  }
  return hash;
}

// The load files of the previous run are removed first, so that what take_file finds afterwards
// was written by this run.
RunOutput run_once(Terminal& terminal, bool show_every_change, const PassSettings& settings) {
  for (const char* name : load_file_names) {
    put_file(name, std::nullopt);
  }
  Console console;
  terminal_connect(console, &terminal);
  console.show_every_change = show_every_change;
  RunOutput output;
  output.status = run_until_closing_screen("kelvor", {}, console, output.diagnostics, settings);
  if (console.left != 1 || console.top != 1 || console.right != screen_width ||
      console.bottom != screen_height) {
    finding("the console's window is not the whole screen after the usage stage");
  }
  // The window is known to be the whole screen by now, so this tests the cursor, and does so even
  // when no frame was ever due.
  check_console(console);
  output.screen = console;
  // The callbacks hold a pointer to the caller's Terminal, which is gone once run_on_listings
  // returns; the copied screen must not carry them along.
  output.screen.frame_due = nullptr;
  output.screen.show = nullptr;
  output.column_file = take_file("kelvor1.dat");
  output.table_file = take_file("kelvor2.dat");
  output.forms_file = take_file("forms.lod");
  output.reports_file = take_file("reports.lod");
  return output;
}

// What the user sees and hears must not depend on when frames were due: only the cursor,
// which every later print places anew, may stand elsewhere.
void compare_runs(const RunOutput& eager, const RunOutput& lazy) {
  if (eager.status != lazy.status || eager.diagnostics != lazy.diagnostics ||
      eager.column_file != lazy.column_file || eager.table_file != lazy.table_file ||
      eager.forms_file != lazy.forms_file || eager.reports_file != lazy.reports_file) {
    finding("drawing every change and drawing only when a frame is due give different runs");
  }
  for (int row = 1; row <= screen_height; ++row) {
    for (int column = 1; column <= screen_width; ++column) {
      // Glyph and attribute are compared cell by cell, and the eager run's row is reported as the
      // expected one.
      if (console_glyph(eager.screen, column, row) != console_glyph(lazy.screen, column, row) ||
          console_cell_attribute(eager.screen, column, row) !=
              console_cell_attribute(lazy.screen, column, row)) {
        std::fprintf(stderr, "row %d, column %d\n", row, column);
        finding("the screen drawn only when a frame is due is not the one drawn at every change",
                console_row(lazy.screen, row), console_row(eager.screen, row));
      }
    }
  }
  if (eager.screen.bells != lazy.screen.bells ||
      eager.screen.screen_clears != lazy.screen.screen_clears) {
    std::fprintf(stderr, "bells %llu and %llu, screen clears %llu and %llu\n",
                 static_cast<unsigned long long>(eager.screen.bells),
                 static_cast<unsigned long long>(lazy.screen.bells),
                 static_cast<unsigned long long>(eager.screen.screen_clears),
                 static_cast<unsigned long long>(lazy.screen.screen_clears));
    finding("drawing only when a frame is due rings the bell or clears the screen differently");
  }
}

}  // namespace

// No terminal is opened here; terminal_connect ignores the null, and run_once connects its own
// Terminal instead.
Terminal* terminal_open() {
  return nullptr;
}

bool terminal_due(Terminal& terminal) {
  // Returning here also keeps the remainder below from dividing by zero.
  if (terminal.due_one_in == 0) {
    return false;
  }
  // A linear congruential step that wraps at 64 bits. The low bits of such a generator repeat
  // after short periods, so the draw uses the bits from 33 up.
  terminal.state = terminal.state * 6364136223846793005ULL + 1442695040888963407ULL;
  return (terminal.state >> 33) % terminal.due_one_in == 0;
}

void terminal_draw(Terminal&, const Console& console) {
  check_console(console);
}

// The callbacks keep the bare pointer, so the Terminal must outlive their use.
void terminal_connect(Console& console, Terminal* terminal) {
  if (terminal != nullptr) {
    console.frame_due = [terminal] { return terminal_due(*terminal); };
    console.show = [terminal](const Console& shown) { terminal_draw(*terminal, shown); };
  }
}

void terminal_close(Terminal*, const Console&) {}

// Does not return: the trap ends the process, and callers rely on that when they go on to use a
// value they have just reported as missing. The precision in the format is needed because a
// string_view need not end in a null character.
void finding(std::string_view what, std::string_view bytes,
             std::optional<std::string_view> expected) {
  std::fprintf(stderr, "\nkelvor fuzz finding: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!bytes.empty()) {
    std::fprintf(stderr, "  bytes:    \"%s\"\n", escaped(bytes).c_str());
  }
  if (expected) {
    std::fprintf(stderr, "  expected: \"%s\"\n", escaped(*expected).c_str());
  }
  __builtin_trap();
}

RunOutput run_on_listings(const Listings& listings) {
  scratch_directory();
  system_calls.open = open_in_scratch;
  put_file("columns.dat", listings.columns);
  put_file("forms.sel", listings.forms);
  put_file("reports.sel", listings.reports);

  std::uint64_t seed = input_hash(listings);
  // Same seed as the lazy run, but due at each ask.
  Terminal eager_terminal{seed, 1};
  RunOutput eager = run_once(eager_terminal, true, PassSettings{});
  // The second run reads the listings in small blocks, split among a few threads.
  constexpr std::uint64_t due_rates[] = {0, 1, 3, 50};
  // Settings come from different bits of the hash, so they vary between inputs yet repeat for the
  // same input. A seed of 0x12345678 gives rate 0 (no frame at all), 1 thread, block 242, first 92
  // and split_from 120.
  Terminal lazy_terminal{seed, due_rates[seed % 4]};
  PassSettings split;
  split.threads = 1 + (seed >> 8) % 3;
  split.block_sizes.block = 77 + (seed >> 12) % 400;
  split.block_sizes.first = 1 + (seed >> 20) % 100;
  split.block_sizes.split_from = (seed >> 28) % 2 == 0 ? 0 : 120;
  RunOutput lazy = run_once(lazy_terminal, false, split);
  compare_runs(eager, lazy);

  // Drawn on a copy, so the returned screen stays as the run left it.
  Console closing = eager.screen;
  draw_closing_screen(closing);
  check_console(closing);
  return eager;
}

Listings split_listings(std::string_view input) {
  constexpr std::string_view forms_marker = "@forms.sel\n";
  constexpr std::string_view reports_marker = "@reports.sel\n";
  std::size_t forms_at = input.find(forms_marker);
  std::size_t after_forms = forms_at == std::string_view::npos ? 0 : forms_at + forms_marker.size();
  std::size_t reports_at = input.find(reports_marker, after_forms);
  Listings listings;
  // npos is the largest size, so min picks the marker that exists, and with neither the whole
  // input is the column listing.
  listings.columns = input.substr(0, std::min(forms_at, reports_at));
  if (forms_at != std::string_view::npos) {
    // Without a reports marker the count is larger than what is left, and substr cuts it to the
    // end of the input.
    listings.forms = input.substr(after_forms, reports_at - after_forms);
  }
  if (reports_at != std::string_view::npos) {
    listings.reports = input.substr(reports_at + reports_marker.size());
  }
  return listings;
}
