// The program on a real terminal: inside tmux, where the test reads the screen back as the
// user sees it, and on a pseudo-terminal that goes away in the middle of the run. The screen
// must stand at the terminal's top-left, end on the closing screen with the shell's next
// output below it, leave no attribute set and the cursor shown, also when a signal ends the
// run; and whatever the terminal does, the load files are the same as without one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/box_text.h"
#include "testing/required_tools.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/tmux_session.h"

namespace {

// The program's screen is 80 by 25, drawn from the terminal's top-left.
constexpr int screen_rows = 25;

// The tests that need tmux.
class ProgramInTmux : public ::testing::Test {
 protected:
  void SetUp() override { require_tool("tmux"); }
};

// The 25 rows of the closing screen, trailing blanks cut as capture-pane cuts them.
std::vector<std::string> closing_screen() {
  return text_rows(source_file(std::string(closing_screen_file)));
}

// The screen as a terminal without UTF-8 shows it: every corner a +, the lines - | and =.
std::vector<std::string> in_ascii(const std::vector<std::string>& screen) {
  static const GlyphSwap stand_ins[] = {
      {"─", '-'}, {"│", '|'}, {"┌", '+'}, {"┐", '+'}, {"└", '+'}, {"┘", '+'},
      {"═", '='}, {"║", '|'}, {"╔", '+'}, {"╗", '+'}, {"╚", '+'}, {"╝", '+'},
  };
  std::vector<std::string> out;
  for (const std::string& row : screen) {
    out.push_back(swap_glyphs(row, stand_ins));
  }
  return out;
}

// The first `cells` cells of a UTF-8 row, trailing blanks cut.
std::string first_cells(const std::string& row, int cells) {
  std::size_t end = 0;
  for (int cell = 0; cell < cells && end < row.size(); ++cell) {
    do {
      ++end;
    } while (end < row.size() && (static_cast<unsigned char>(row[end]) & 0xC0) == 0x80);
  }
  std::string cut = row.substr(0, end);
  cut.erase(cut.find_last_not_of(' ') + 1);
  return cut;
}

// The sample's column listing without the Ctrl-Z that ends it, so that copies of it can follow
// one another.
std::string sample_listing() {
  std::string listing = source_file("examples/columns.dat");
  listing.erase(listing.find_last_not_of('\x1a') + 1);
  return listing;
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

// For EXPECT_TRUE: the same rows, or each row that differs, shown as it stands.
::testing::AssertionResult same_rows(const std::vector<std::string>& got,
                                     const std::vector<std::string>& expected) {
  if (got == expected) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure();
  failure << got.size() << " rows where " << expected.size() << " were expected";
  for (std::size_t row = 0; row < std::max(got.size(), expected.size()); ++row) {
    std::string got_row = row < got.size() ? got[row] : "<none>";
    std::string expected_row = row < expected.size() ? expected[row] : "<none>";
    if (got_row != expected_row) {
      failure << "\nrow " << row + 1 << ":\n  got      [" << got_row << "]\n  expected ["
              << expected_row << "]";
    }
  }
  return failure;
}

// What the pane must show once the program has ended on `screen` and the shell has printed
// its marker: the screen's top-left part that fits, then the marker on the line below it,
// scrolling the terminal when the screen filled it. Checks the rows, that none of them has
// an attribute set, and that the cursor is shown just after the marker.
void expect_screen_then_marker(const TmuxSession& session, const std::vector<std::string>& screen) {
  int shown_rows = std::min(session.rows, screen_rows);
  int scrolled = std::max(0, shown_rows + 1 - session.rows);
  std::vector<std::string> expected;
  for (int row = 0; row < shown_rows; ++row) {
    expected.push_back(first_cells(screen[static_cast<std::size_t>(row)], session.columns));
  }
  expected.emplace_back(shell_marker);
  expected.resize(static_cast<std::size_t>(session.rows + scrolled));
  EXPECT_TRUE(same_rows(tmux_capture(session, -scrolled, session.rows - 1), expected));
  EXPECT_TRUE(same_rows(tmux_capture(session, -scrolled, session.rows - 1, true), expected))
      << "with attributes";
  EXPECT_EQ(tmux_display(session, "#{cursor_flag}"), "1") << "the cursor is hidden";
  EXPECT_EQ(tmux_display(session, "#{cursor_x},#{cursor_y}"),
            std::to_string(shell_marker.size()) + "," + std::to_string(shown_rows - scrolled));
}

DirListing sample_with_outputs() {
  DirListing files = sample_inputs();
  files.merge(sample_outputs());
  return files;
}

std::string program_command(const std::string& environment) {
  return "env " + environment + " " + shell_quote(program_path());
}

struct ClosingScreenCase {
  const char* name;
  int columns;
  int rows;
  // Set for the program on its command line; TERM, where not set here, is tmux's own.
  const char* environment;
  bool utf8;
};

const ClosingScreenCase closing_screen_cases[] = {
    {"UTF-8, TERM as tmux sets it", 80, 25, "LC_ALL=C.UTF-8", true},
    {"C locale, xterm", 80, 25, "LC_ALL=C TERM=xterm-256color", false},
    {"UTF-8 locale from LANG", 80, 25, "-u LC_ALL LANG=C.UTF-8", true},
    {"60 by 20: clipped, not wrapped", 60, 20, "LC_ALL=C.UTF-8", true},
    {"60 by 20 in the C locale", 60, 20, "LC_ALL=C", false},
    {"100 by 30: nothing scrolls", 100, 30, "LC_ALL=C.UTF-8 TERM=xterm-256color", true},
};

TEST_F(ProgramInTmux, SampleEndsOnTheClosingScreenWithTheShellBelowIt) {
  for (const ClosingScreenCase& test : closing_screen_cases) {
    SCOPED_TRACE(test.name);
    RunDir dir;
    build_directory(dir, sample_inputs());
    TmuxSession session(dir.path, program_command(test.environment), test.columns, test.rows);
    ASSERT_EQ(tmux_wait_for_end(session), 0);
    expect_screen_then_marker(session, test.utf8 ? closing_screen() : in_ascii(closing_screen()));
    EXPECT_EQ(tmux_command_stderr(session), "");
    EXPECT_TRUE(same_files(list_directory(dir), sample_with_outputs()));
  }
}

// A run that draws no progress at all, as nothing is read, still ends on the closing screen.
TEST_F(ProgramInTmux, EmptyListingStillEndsOnTheClosingScreen) {
  RunDir dir;
  put_file(dir, "columns.dat", "");
  TmuxSession session(dir.path, program_command("LC_ALL=C.UTF-8"), 80, 25);
  ASSERT_EQ(tmux_wait_for_end(session), 0);
  expect_screen_then_marker(session, closing_screen());
  EXPECT_EQ(tmux_command_stderr(session), "");
  EXPECT_TRUE(same_files(list_directory(dir),
                         {{"columns.dat", ""}, {"kelvor1.dat", ""}, {"kelvor2.dat", ""}}));
}

TEST_F(ProgramInTmux, NothingIsDrawnWithoutATerminalTypeThatPlacesTheCursor) {
  for (const char* term : {"TERM=dumb", "-u TERM", "TERM="}) {
    SCOPED_TRACE(term);
    RunDir dir;
    build_directory(dir, sample_inputs());
    TmuxSession session(dir.path, program_command(std::string(term) + " LC_ALL=C.UTF-8"), 80, 25);
    ASSERT_EQ(tmux_wait_for_end(session), 0);
    std::vector<std::string> only_marker(25);
    only_marker[0] = shell_marker;
    EXPECT_TRUE(same_rows(tmux_capture(session, 0, 24, true), only_marker));
    EXPECT_EQ(tmux_command_stderr(session), "");
    EXPECT_TRUE(same_files(list_directory(dir), sample_with_outputs()));
  }
}

// Asking for the help or the version prints the answer as any program's output, and a
// mistyped option is refused on standard error; neither draws: no frame, no attribute, the
// cursor left shown, no file touched.
TEST_F(ProgramInTmux, HelpVersionAndUnrecognizedOptionDrawNothing) {
  struct Case {
    const char* option;
    int status;
    std::string out, err;
  };
  // Called by its path, which the refusal names.
  const std::string program = program_path();
  const Case cases[] = {
      {"--help", 0, source_file("tests/golden/help.txt"), ""},
      {"-V", 0, "kelvor 1.1.0\n", ""},
      {"--bogus", 2, "",
       program + ": unrecognized option '--bogus'\nTry '" + program +
           " --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    RunDir dir;
    build_directory(dir, sample_inputs());
    TmuxSession session(dir.path, program_command("LC_ALL=C.UTF-8") + " " + c.option, 80, 40);
    ASSERT_EQ(tmux_wait_for_end(session), c.status);
    std::vector<std::string> expected = text_rows(c.out);
    expected.emplace_back(shell_marker);
    expected.resize(40);
    EXPECT_TRUE(same_rows(tmux_capture(session, 0, 39, true), expected));
    EXPECT_EQ(tmux_display(session, "#{cursor_flag}"), "1") << "the cursor is hidden";
    EXPECT_EQ(tmux_command_stderr(session), c.err);
    EXPECT_TRUE(same_files(list_directory(dir), sample_inputs()));
  }
}

// Writes all the bytes to a descriptor that does not block, waiting while it is full; false
// when it took nothing for `timeout`.
bool write_waiting(int fd, std::string_view bytes,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
    pollfd ready{fd, POLLOUT, 0};
    if (errno == EAGAIN && poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
      return false;
    }
  }
  return true;
}

// A column listing that never ends: a FIFO that a thread feeds with the sample listing a
// line a millisecond, round and round, until stopped. The program reading it stays busy,
// drawing frames, for as long as the test wants; end() ends the listing there.
struct EndlessListing {
  int fd = -1;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> fed_size{0};
  // Every byte written, for the feeder alone but while a test holds `feeding` or after end().
  std::string fed;
  // Held by the feeder while it writes a line: a test that holds it pauses the listing at a
  // line's end.
  std::mutex feeding;
  std::thread feeder;

  explicit EndlessListing(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) {
      throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
    }
    // Open for reading too: the program's open does not wait for a writer, and a write after
    // the program has died fails with EAGAIN rather than SIGPIPE.
    fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    }
    feeder = std::thread([this, listing = sample_listing()] { feed(listing); });
  }

  ~EndlessListing() { end(); }

  // Stops the feeder and closes the FIFO: the program reads the end of its listing.
  void end() {
    if (feeder.joinable()) {
      stop = true;
      feeder.join();
      close(fd);
    }
  }

  void feed(const std::string& listing) {
    std::size_t at = 0;
    while (!stop) {
      std::size_t end = std::min(listing.find('\n', at), listing.size() - 1);
      std::string line = listing.substr(at, end + 1 - at);
      at = end + 1 < listing.size() ? end + 1 : 0;
      write_line(line);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void write_line(const std::string& line) {
    std::lock_guard lock(feeding);
    for (std::size_t sent = 0; sent < line.size() && !stop;) {
      ssize_t written = write(fd, line.data() + sent, line.size() - sent);
      if (written > 0) {
        fed.append(line, sent, static_cast<std::size_t>(written));
        fed_size += static_cast<std::size_t>(written);
        sent += static_cast<std::size_t>(written);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
};

void put_selection_listings(const RunDir& dir) {
  put_file(dir, "forms.sel", source_file("examples/forms.sel"));
  put_file(dir, "reports.sel", source_file("examples/reports.sel"));
}

// What a run on the listing fed so far writes without a terminal: the directory as the
// program in `dir` must leave it once its listing, the FIFO, is gone.
DirListing outputs_without_terminal(const std::string& listing) {
  RunDir reference;
  put_file(reference, "columns.dat", listing);
  put_selection_listings(reference);
  ProgramRun run = run_program(reference, {"kelvor"});
  EXPECT_EQ(run.status, 0);
  run.files.erase("columns.dat");
  return run.files;
}

// Waits until the screen stands still while the program reads on: its terminal takes no
// output. Gives the screen it shows.
bool screen_stands_while_fed(const TmuxSession& session, const EndlessListing& listing,
                             std::vector<std::string>& screen) {
  return wait_until([&] {
    screen = tmux_capture(session, 0, session.rows - 1);
    // More than the FIFO holds, so that the program has read some of it.
    std::size_t from = listing.fed_size;
    return wait_until([&] { return listing.fed_size >= from + 100'000; }) &&
           tmux_capture(session, 0, session.rows - 1) == screen;
  });
}

// The count of accepted lines that the screen shows, 0 while it shows none.
long lines_shown(const TmuxSession& session) {
  std::vector<std::string> rows = tmux_capture(session, 0, 24);
  if (rows.size() < 11) {
    return 0;
  }
  std::size_t name = rows[10].find("INPUT: columns.dat");
  return name == std::string::npos ? 0 : std::strtol(rows[10].c_str() + name + 18, nullptr, 10);
}

// The pane's shell runs the program as its one child.
pid_t program_pid(const TmuxSession& session) {
  pid_t shell = tmux_pane_pid(session);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
      continue;
    }
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) == 2 &&
        parent == shell) {
      return static_cast<pid_t>(std::stol(pid));
    }
  }
  return -1;
}

// Ctrl-S, then the end of the listing: the run goes on to its end, writes its files and
// waits there for the terminal; `stopped` is the screen the terminal was left showing.
void wait_for_the_end_on_stopped_output(const TmuxSession& session, EndlessListing& listing,
                                        const RunDir& dir, std::vector<std::string>& stopped) {
  tmux_send_keys(session, "C-s");
  ASSERT_TRUE(screen_stands_while_fed(session, listing, stopped)) << "the output never stopped";
  listing.end();
  std::filesystem::remove(dir.path + "/columns.dat");
  DirListing expected = outputs_without_terminal(listing.fed);
  EXPECT_TRUE(wait_until([&] { return list_directory(dir) == expected; }))
      << "the run waited for its terminal before its files were written";
}

struct InterruptCase {
  const char* name;
  const char* key;  // typed into the terminal, or nullptr to send `signal` with kill
  int signal;
  int shell_status;
  // Output stopped with Ctrl-S, the listing ended, and the end of the run waiting.
  bool while_the_end_waits = false;
};

const InterruptCase interrupt_cases[] = {
    {"Ctrl-C typed", "C-c", 0, 130},
    {"SIGTERM", nullptr, SIGTERM, 143},
    {"SIGHUP", nullptr, SIGHUP, 129},
    // The keys that send a signal start the stopped output again.
    {"Ctrl-C while the end waits for a stopped terminal", "C-c", 0, 130, true},
};

TEST_F(ProgramInTmux, InterruptedRunHandsTheTerminalBack) {
  for (const InterruptCase& test : interrupt_cases) {
    SCOPED_TRACE(test.name);
    RunDir dir;
    if (test.while_the_end_waits) {
      put_selection_listings(dir);
    }
    EndlessListing listing(dir.path + "/columns.dat");
    TmuxSession session(dir.path, program_command("LC_ALL=C.UTF-8"), 80, 25);
    // A few frames in, so that the signal comes while frames go out.
    ASSERT_TRUE(wait_until([&] { return lines_shown(session) >= 100; }))
        << "the screen shows no progress";
    EXPECT_EQ(tmux_display(session, "#{cursor_flag}"), "0") << "the cursor shows while drawing";
    if (test.while_the_end_waits) {
      std::vector<std::string> stopped;
      wait_for_the_end_on_stopped_output(session, listing, dir, stopped);
    }
    if (test.key != nullptr) {
      tmux_send_keys(session, test.key);
    } else {
      pid_t program = program_pid(session);
      ASSERT_GT(program, 0) << "the program's process is not found";
      ASSERT_EQ(kill(program, test.signal), 0);
    }
    EXPECT_EQ(tmux_wait_for_end(session), test.shell_status);

    // The screen stays where it was drawn, rows 1 to 25, the marker on the line below, after
    // one scroll; a typed ^C echoes wherever the terminal's cursor stood.
    std::vector<std::string> rows = tmux_capture(session, -1, 24);
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[1], " " + repeated("═", 78));
    EXPECT_TRUE(rows[24].starts_with(std::string(30, ' ') + "KELVOR by Vallakin")) << rows[24];
    EXPECT_EQ(rows[25], shell_marker);
    // Captured alone, so that only its own cells' attributes show.
    EXPECT_TRUE(same_rows(tmux_capture(session, 24, 24, true), {std::string(shell_marker)}))
        << "the shell's output has attributes left set";
    EXPECT_EQ(tmux_display(session, "#{cursor_flag}"), "1") << "the cursor is hidden";
    EXPECT_EQ(tmux_display(session, "#{cursor_x},#{cursor_y}"),
              std::to_string(shell_marker.size()) + ",24");
  }
}

// Longer than the end of a run ever waited for a terminal that took nothing.
constexpr auto beyond_any_time_limit = std::chrono::seconds(6);

// Ctrl-S during the run: the run goes on without waiting and writes its files; its end then
// waits, as any program writing to its terminal does, until Ctrl-Q lets the closing screen
// and the restore through, however late.
TEST_F(ProgramInTmux, OutputStoppedWithCtrlSEndsOnTheClosingScreenAfterCtrlQ) {
  RunDir dir;
  put_selection_listings(dir);
  EndlessListing listing(dir.path + "/columns.dat");
  TmuxSession session(dir.path, program_command("LC_ALL=C.UTF-8"), 80, 25);
  ASSERT_TRUE(wait_until([&] { return lines_shown(session) >= 100; }))
      << "the screen shows no progress";
  std::vector<std::string> stopped;
  wait_for_the_end_on_stopped_output(session, listing, dir, stopped);
  std::this_thread::sleep_for(beyond_any_time_limit);
  EXPECT_GT(program_pid(session), 0) << "the run ended without waiting for its terminal";
  EXPECT_TRUE(same_rows(tmux_capture(session, 0, 24), stopped));

  tmux_send_keys(session, "C-q");
  ASSERT_EQ(tmux_wait_for_end(session), 0);
  expect_screen_then_marker(session, closing_screen());
  EXPECT_EQ(tmux_command_stderr(session), "");
  EXPECT_TRUE(same_files(list_directory(dir), outputs_without_terminal(listing.fed)));
}

// An interactive shell with job control in the pane, at a "$ " prompt, its messages on the
// terminal; $KELVOR names the program, so that the shell's job lines stay short.
std::string job_control_shell() {
  return "sh -c " + shell_quote("exec env PS1='$ ' HISTFILE=/dev/null KELVOR=" +
                                shell_quote(program_path()) + " bash --norc --noprofile -i 2>&0");
}

void type_line(const TmuxSession& session, const std::string& line) {
  tmux(session, {"send-keys", "-t", "kelvor", "-l", line});
  tmux_send_keys(session, "Enter");
}

// Whether the shell waits at its prompt: the cursor just after "$ ", on a row of its own
// below a row that holds `after`.
bool at_prompt_after(const TmuxSession& session, std::string_view after) {
  std::string cursor = tmux_display(session, "#{cursor_x},#{cursor_y}");
  auto row = static_cast<std::size_t>(std::stoi(cursor.substr(cursor.find(',') + 1)));
  std::vector<std::string> rows = tmux_capture(session, 0, session.rows - 1);
  if (!cursor.starts_with("2,") || row >= rows.size() || rows[row] != "$") {
    return false;
  }
  return std::any_of(
      rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(row),
      [&](const std::string& text) { return text.find(after) != std::string::npos; });
}

// For EXPECT_TRUE: the session shows, in every cell and attribute, what the program shows on
// a terminal of its own once it has read `listing` and waits for more.
::testing::AssertionResult shows_as_on_a_fresh_terminal(const TmuxSession& session,
                                                        const std::string& listing) {
  RunDir dir;
  put_selection_listings(dir);
  std::string fifo = dir.path + "/columns.dat";
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    return ::testing::AssertionFailure() << "mkfifo: " << std::strerror(errno);
  }
  int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  TmuxSession fresh(dir.path, program_command("LC_ALL=C.UTF-8"), session.columns, session.rows);
  bool fed = write_waiting(fd, listing);
  std::vector<std::string> shown, expected;
  bool same = fed && wait_until([&] {
                shown = tmux_capture(session, 0, session.rows - 1, true);
                expected = tmux_capture(fresh, 0, fresh.rows - 1, true);
                return shown == expected;
              });
  close(fd);
  if (same) {
    return ::testing::AssertionSuccess();
  }
  if (!fed) {
    return ::testing::AssertionFailure() << "the program on the fresh terminal read nothing";
  }
  return same_rows(shown, expected) << "\n(with attributes)";
}

// Ctrl-Z, bg, fg, as in a shell with job control. Stopped, the program hands the terminal
// back as at its end; in the background the run goes on without drawing, whether or not the
// terminal stops background jobs that write to it; brought back, the program draws its whole
// screen again over the shell's text; and the run ends as one that was never stopped.
TEST_F(ProgramInTmux, StoppedRunHandsTheTerminalBackAndRedrawsWhenContinued) {
  // With tostop, a write from the background would stop a program that wrote there.
  for (std::string terminal_mode : {"-tostop", "tostop"}) {
    SCOPED_TRACE("stty " + terminal_mode);
    RunDir dir;
    put_selection_listings(dir);
    EndlessListing listing(dir.path + "/columns.dat");
    TmuxSession session(dir.path, job_control_shell(), 80, 25);
    ASSERT_TRUE(wait_until([&] {
      return tmux_capture(session, 0, 0) == std::vector<std::string>{"$"};
    })) << "the shell shows no prompt";
    type_line(session, "stty " + terminal_mode + "; env LC_ALL=C.UTF-8 \"$KELVOR\"");
    ASSERT_TRUE(wait_until([&] { return lines_shown(session) >= 100; }))
        << "the screen shows no progress";

    tmux_send_keys(session, "C-z");
    ASSERT_TRUE(wait_until([&] { return at_prompt_after(session, "Stopped"); }))
        << "the shell shows no prompt after Ctrl-Z";
    EXPECT_EQ(tmux_display(session, "#{cursor_flag}"), "1") << "the cursor is hidden";
    std::vector<std::string> stopped = tmux_capture(session, 20, 24);
    EXPECT_TRUE(same_rows(tmux_capture(session, 20, 24, true), stopped))
        << "the shell's text has attributes set";

    type_line(session, "bg");
    ASSERT_TRUE(wait_until([&] { return at_prompt_after(session, "&"); }))
        << "the shell shows no prompt after bg";
    std::vector<std::string> in_background = tmux_capture(session, 0, 24);
    std::size_t fed_before = listing.fed_size;
    EXPECT_TRUE(wait_until([&] { return listing.fed_size >= fed_before + 200'000; }))
        << "the run stopped in the background";
    EXPECT_TRUE(same_rows(tmux_capture(session, 0, 24), in_background))
        << "the program drew in the background";
    EXPECT_EQ(tmux_display(session, "#{cursor_flag}"), "1") << "the cursor is hidden";

    type_line(session, "fg");
    // Some more of the listing, then a pause at a line's end: the screen must be the one a run
    // that was never stopped shows once it has read the same bytes.
    std::size_t fed_at_fg = listing.fed_size;
    EXPECT_TRUE(wait_until([&] { return listing.fed_size >= fed_at_fg + 20'000; }));
    {
      std::lock_guard paused(listing.feeding);
      EXPECT_TRUE(shows_as_on_a_fresh_terminal(session, listing.fed));
    }
    EXPECT_EQ(tmux_display(session, "#{cursor_flag}"), "0") << "the cursor shows while drawing";

    listing.end();
    ASSERT_TRUE(wait_until([&] { return at_prompt_after(session, ""); }));
    type_line(session, "exit");
    ASSERT_EQ(tmux_wait_for_end(session), 0);
    std::vector<std::string> end = tmux_capture(session, -3, 24);
    std::vector<std::string> expected;
    for (const std::string& row : closing_screen()) {
      expected.push_back(first_cells(row, 80));
    }
    expected.insert(expected.end(), {"$ exit", "exit", std::string(shell_marker)});
    EXPECT_TRUE(same_rows(end, expected));
    EXPECT_TRUE(same_rows(tmux_capture(session, -3, 24, true), expected)) << "with attributes";
    EXPECT_EQ(tmux_display(session, "#{cursor_flag}"), "1") << "the cursor is hidden";
    std::filesystem::remove(dir.path + "/columns.dat");
    EXPECT_TRUE(same_files(list_directory(dir), outputs_without_terminal(listing.fed)));
  }
}

// Ctrl-Z while the listing's writer pauses, then fg: the program, still waiting for its next
// byte, draws its whole screen over the shell's text at once.
TEST_F(ProgramInTmux, StoppedWhileTheListingKeepsItWaitingRedrawsWhenContinued) {
  RunDir dir;
  put_selection_listings(dir);
  EndlessListing listing(dir.path + "/columns.dat");
  TmuxSession session(dir.path, job_control_shell(), 80, 25);
  ASSERT_TRUE(wait_until([&] {
    return tmux_capture(session, 0, 0) == std::vector<std::string>{"$"};
  })) << "the shell shows no prompt";
  type_line(session, "env LC_ALL=C.UTF-8 \"$KELVOR\"");
  ASSERT_TRUE(wait_until([&] { return lines_shown(session) >= 100; }))
      << "the screen shows no progress";
  {
    std::lock_guard paused(listing.feeding);
    EXPECT_TRUE(shows_as_on_a_fresh_terminal(session, listing.fed)) << "before the stop";
    tmux_send_keys(session, "C-z");
    ASSERT_TRUE(wait_until([&] { return at_prompt_after(session, "Stopped"); }))
        << "the shell shows no prompt after Ctrl-Z";
    type_line(session, "fg");
    EXPECT_TRUE(shows_as_on_a_fresh_terminal(session, listing.fed))
        << "continued while it waits, the program does not draw its screen";
  }
  listing.end();
  ASSERT_TRUE(wait_until([&] { return at_prompt_after(session, ""); }));
  type_line(session, "exit");
  ASSERT_EQ(tmux_wait_for_end(session), 0);
  std::filesystem::remove(dir.path + "/columns.dat");
  EXPECT_TRUE(same_files(list_directory(dir), outputs_without_terminal(listing.fed)));
}

// Reads what the program draws until it has drawn `text`; false when that takes longer than
// `timeout`. A terminal whose slave side is not open yet reads as hung up for a moment.
bool read_until_drawn(int master, std::string_view text,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  std::string drawn;
  return wait_until(
      [&] {
        char buffer[4096];
        ssize_t got;
        while ((got = read(master, buffer, sizeof buffer)) > 0) {
          drawn.append(buffer, static_cast<std::size_t>(got));
        }
        return drawn.find(text) != std::string::npos;
      },
      timeout);
}

struct PtyRun {
  pid_t pid = -1;
  int master = -1;
  int out = -1;  // the program's standard output and error, one pipe each
  int err = -1;
};

// Starts the program in `dir` on a new pseudo-terminal of 80 by 25, which is its controlling
// terminal and standard input, as in a user's shell; SIGHUP ignored as under nohup, or not.
PtyRun start_on_pty(const RunDir& dir, bool hangup_ignored) {
  PtyRun run;
  run.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slave[128] = {};
  if (run.master < 0 || grantpt(run.master) != 0 || unlockpt(run.master) != 0 ||
      ptsname_r(run.master, slave, sizeof slave) != 0) {
    throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
  }
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(run.master, TIOCSWINSZ, &size);
  fcntl(run.master, F_SETFL, O_NONBLOCK);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  // Everything the child needs is made before the fork: after it, only calls that are safe
  // in a child of a process that may have threads.
  std::string binary = program_path();
  char* argv[] = {const_cast<char*>("kelvor"), nullptr};
  char* envp[] = {const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LC_ALL=C.UTF-8"),
                  const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  struct sigaction hangup {};
  hangup.sa_handler = hangup_ignored ? SIG_IGN : SIG_DFL;
  sigemptyset(&hangup.sa_mask);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  run.pid = fork();
  if (run.pid == 0) {
    setsid();
    int terminal = open(slave, O_RDWR);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0 || dup2(terminal, 0) < 0 ||
        dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 || chdir(dir.path.c_str()) != 0) {
      _exit(126);
    }
    if (terminal > 2) {
      close(terminal);
    }
    sigaction(SIGHUP, &hangup, nullptr);
    sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    execve(binary.c_str(), argv, envp);
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  run.out = out[0];
  run.err = err[0];
  if (run.pid < 0) {
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  return run;
}

// Waits for the program's end; kills it and gives -1 when it does not end in time.
int wait_status_within(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) {
    return status;
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string read_pipe(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

// A column listing from a FIFO whose writer stops: while the program waits for more, its screen
// shows everything read so far, and again when more has come; the frames that fall due while
// it works are not what shows it.
TEST_F(ProgramInTmux, ScreenShowsWhatWasReadWhileTheListingKeepsItWaiting) {
  RunDir dir;
  std::string fifo = dir.path + "/columns.dat";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open for reading too, so that the program's open does not wait for a writer.
  int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  auto column_line = [](int number) {
    char line[64];
    std::snprintf(line, sizeof line, "     C%05d   TEXT       8            T1        K\n", number);
    return std::string(line);
  };
  auto feed = [&](int from, int to) {
    std::string lines;
    for (int number = from; number <= to; ++number) {
      lines += column_line(number);
    }
    return write(writer, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  };
  // The count at (74,11) and the echo of the last line read on row 1, from column 5.
  auto shows = [&](const TmuxSession& session, int lines) {
    std::string echo = column_line(lines);
    echo.pop_back();
    return lines_shown(session) == lines &&
           tmux_capture(session, 0, 0)[0] == "    " + echo.substr(5);
  };
  ASSERT_TRUE(feed(1, 500));
  TmuxSession session(dir.path, program_command("LC_ALL=C.UTF-8"), 80, 25);
  EXPECT_TRUE(wait_until([&] { return shows(session, 500); }, std::chrono::seconds(10)))
      << "while it waits, the screen does not show the 500 lines read";
  ASSERT_TRUE(feed(501, 620));
  EXPECT_TRUE(wait_until([&] { return shows(session, 620); }, std::chrono::seconds(10)))
      << "the screen does not show the lines that came later";
  close(writer);
  EXPECT_EQ(tmux_wait_for_end(session), 0);
  expect_screen_then_marker(session, closing_screen());
  // One record of 33 bytes per column.
  std::filesystem::remove(fifo);
  EXPECT_EQ(list_directory(dir)["kelvor1.dat"].size(), 620u * 33u);
}

// The terminal goes away once the first frame is out, as when a terminal window is closed or
// a connection drops: its writes fail from then on. Under nohup the run goes on to its end
// and writes every record; otherwise the hangup ends it at once, without hanging on the
// terminal that is gone.
TEST(ProgramOnPty, TerminalThatGoesAwayMidRun) {
  const int copies = 30;
  const std::string sample = sample_listing();
  RunDir reference;
  build_directory(reference, sample_inputs());
  put_file(reference, "columns.dat", repeated(sample, copies));
  ProgramRun without_terminal = run_program(reference, {"kelvor"});
  ASSERT_EQ(without_terminal.status, 0);
  DirListing expected = without_terminal.files;
  expected.erase("columns.dat");

  for (bool hangup_ignored : {true, false}) {
    SCOPED_TRACE(hangup_ignored ? "SIGHUP ignored" : "SIGHUP not ignored");
    RunDir dir;
    put_file(dir, "forms.sel", source_file("examples/forms.sel"));
    put_file(dir, "reports.sel", source_file("examples/reports.sel"));
    std::string fifo = dir.path + "/columns.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int listing = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(listing, 0);
    ASSERT_TRUE(write_waiting(listing, sample));
    PtyRun run = start_on_pty(dir, hangup_ignored);
    bool drawn = read_until_drawn(run.master, "FILES");
    close(run.master);
    // The rest a copy at a time, slowly enough that frames fall due and fail on the way.
    bool listing_read = true;
    for (int copy = 1; copy < copies && hangup_ignored && listing_read; ++copy) {
      listing_read = write_waiting(listing, sample);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(listing);
    auto listing_ended = std::chrono::steady_clock::now();
    int status = wait_status_within(run.pid, std::chrono::seconds(20));
    auto ending = std::chrono::steady_clock::now() - listing_ended;
    std::string out = read_pipe(run.out);
    std::string err = read_pipe(run.err);
    EXPECT_TRUE(drawn) << "the program drew nothing on its terminal";
    ASSERT_NE(status, -1) << "the program did not end";
    if (hangup_ignored) {
      EXPECT_TRUE(listing_read) << "the program stopped reading its listing";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
      // The run's end takes milliseconds; a terminal that is gone is not waited for, as a
      // slow one would be, for seconds.
      EXPECT_LT(ending, std::chrono::seconds(3)) << "the end of the run waited for the terminal";
      EXPECT_EQ(out, "");
      EXPECT_EQ(err, "");
      std::filesystem::remove(fifo);
      EXPECT_TRUE(same_files(list_directory(dir), expected));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "wait status " << status;
    }
  }
}

}  // namespace
