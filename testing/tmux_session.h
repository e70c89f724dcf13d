// Runs a shell command line in a real terminal: a detached session of a private tmux server,
// whose screen the test reads back as the user would see it. Each session has a server of
// its own, on a socket in a temporary directory, so tests can run side by side and leave
// nothing behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/run_program.h"

// What the shell prints, without a line end, as soon as the command has ended: the row it
// lands on shows where the command left the terminal's cursor, and its attributes which
// attributes the command left set.
inline constexpr std::string_view shell_marker = "AFTER";

// A word for a shell command line, quoted so that it stands for itself.
std::string shell_quote(std::string_view word);

struct TmuxSession {
  // The server's socket and the shell's status file.
  RunDir private_dir;
  std::string socket;
  int columns;
  int rows;

  // Starts the server with one session of columns by rows whose pane runs a shell: it goes to
  // `directory`, runs `command` (a simple command: its standard error goes to a file),
  // prints shell_marker and then stays, so that its screen can be read. A Ctrl-C ends the
  // command, not the shell.
  TmuxSession(const std::string& directory, const std::string& command, int columns, int rows);
  // Kills the server, the shell and whatever still runs in it.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
};

// Runs one tmux command on the session's server and gives its standard output; throws when
// tmux fails or does not answer in time.
std::string tmux(const TmuxSession& session, const std::vector<std::string>& arguments);

// The pane's rows from `first` to `last`, as capture-pane numbers them: 0 is the top row of
// the screen, negative numbers reach back into the rows scrolled off it. Trailing blanks are
// cut; with `escapes`, each change of attributes shows as its SGR sequence.
std::vector<std::string> tmux_capture(const TmuxSession& session, int first, int last,
                                      bool escapes = false);

// A tmux format such as "#{cursor_flag}" expanded for the pane, without its line end.
std::string tmux_display(const TmuxSession& session, const std::string& format);

void tmux_send_keys(const TmuxSession& session, const std::string& key);

// The shell's process in the pane.
pid_t tmux_pane_pid(const TmuxSession& session);

// The exit status of the command as the shell saw it ($?), once the shell has printed its
// marker and the marker is on the screen; -1 when that takes longer than `timeout`.
int tmux_wait_for_end(const TmuxSession& session,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

// What the command wrote to its standard error.
std::string tmux_command_stderr(const TmuxSession& session);

// Asks `done` every few milliseconds until it holds; false when `timeout` passed first.
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
