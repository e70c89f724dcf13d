// A private tmux server with one session, for tests of the program on a real terminal.
#include "testing/tmux_session.h"

#include "testing/scratch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace {

// How long one tmux command may take: far beyond what it needs, even on a loaded machine.
constexpr auto command_timeout = std::chrono::seconds(20);

// Runs a program found on PATH with the given environment, standard input from /dev/null,
// and collects its output; a program that outlasts the timeout is killed. One that cannot be
// started says why in `err`.
ChildRun run_command(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment) {
  ChildCommand command;
  command.program = argv[0];
  command.argv = argv;
  command.environment = environment;
  ChildRun run = run_child(command, command_timeout);
  if (run.spawn_error != 0) {
    run.err = argv[0] + ": " + std::strerror(run.spawn_error);
  }
  return run;
}

// The test's own environment, but with the server's socket in the session's directory, a
// UTF-8 locale for tmux itself, and nothing that would tie it to a tmux the tests run in.
std::vector<std::string> tmux_environment(const std::string& socket_dir) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable = *entry;
    std::string_view name = variable.substr(0, variable.find('='));
    if (name == "TMUX" || name == "TMUX_PANE" || name == "TMUX_TMPDIR" || name == "TERM" ||
        name == "LANG" || name.starts_with("LC_")) {
      continue;
    }
    environment.emplace_back(variable);
  }
  environment.push_back("TMUX_TMPDIR=" + socket_dir);
  environment.push_back("TERM=xterm-256color");
  environment.push_back("LC_ALL=C.UTF-8");
  return environment;
}

std::string status_path(const TmuxSession& session) {
  return session.private_dir.path + "/status";
}

std::string stderr_path(const TmuxSession& session) {
  return session.private_dir.path + "/stderr";
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string shell_quote(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TmuxSession::TmuxSession(const std::string& directory, const std::string& command, int columns,
                         int rows)
    : columns(columns), rows(rows) {
  static int sessions = 0;
  socket = "kelvor-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  // The status goes to a file of its own, written whole and then renamed, so that the test
  // never reads half of it; the marker goes first, so that once the file is there the marker
  // has at least been written to the terminal.
  // The shell's own messages, such as "Terminated" for a command that SIGTERM ended, would
  // stand between the command and the marker: they go nowhere, and the command's standard
  // error to a file.
  std::string script = "exec 2>/dev/null\ntrap : INT\ncd " + shell_quote(directory) +
                       " || exit 1\n" + command + " 2>" + shell_quote(stderr_path(*this)) +
                       "\nstatus=$?\nprintf %s " + shell_quote(shell_marker) +
                       "\necho \"$status\" > " + shell_quote(status_path(*this) + ".new") +
                       " && mv " + shell_quote(status_path(*this) + ".new") + " " +
                       shell_quote(status_path(*this)) + "\nexec sleep 300\n";
  tmux(*this, {"new-session", "-d", "-s", "kelvor", "-x", std::to_string(columns), "-y",
               std::to_string(rows), "sh", "-c", script});
}

TmuxSession::~TmuxSession() {
  try {
    run_command({"tmux", "-L", socket, "-f", "/dev/null", "kill-server"},
                tmux_environment(private_dir.path));
  } catch (...) {
    // The directory and the socket in it go anyway; a server without a socket ends.
  }
}

std::string tmux(const TmuxSession& session, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"tmux", "-L", session.socket, "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildRun run = run_command(argv, tmux_environment(session.private_dir.path));
  if (run.status != 0) {
    throw std::runtime_error("tmux " + arguments.front() +
                             (run.timed_out ? " did not answer in time: " : " failed: ") + run.err);
  }
  return run.out;
}

std::vector<std::string> tmux_capture(const TmuxSession& session, int first, int last,
                                      bool escapes) {
  std::vector<std::string> arguments = {
      "capture-pane",      "-p", "-t", "kelvor", "-S", std::to_string(first), "-E",
      std::to_string(last)};
  if (escapes) {
    arguments.push_back("-e");
  }
  return split_lines(tmux(session, arguments));
}

std::string tmux_display(const TmuxSession& session, const std::string& format) {
  std::string shown = tmux(session, {"display-message", "-p", "-t", "kelvor", format});
  if (!shown.empty() && shown.back() == '\n') {
    shown.pop_back();
  }
  return shown;
}

void tmux_send_keys(const TmuxSession& session, const std::string& key) {
  tmux(session, {"send-keys", "-t", "kelvor", key});
}

pid_t tmux_pane_pid(const TmuxSession& session) {
  return static_cast<pid_t>(std::stol(tmux_display(session, "#{pane_pid}")));
}

int tmux_wait_for_end(const TmuxSession& session, std::chrono::milliseconds timeout) {
  std::string status;
  bool ended = wait_until(
      [&] {
        std::ifstream in(status_path(session));
        return static_cast<bool>(in >> status);
      },
      timeout);
  bool marker_shown =
      ended && wait_until(
                   [&] {
                     for (const std::string& row : tmux_capture(session, 0, session.rows - 1)) {
                       if (row.find(shell_marker) != std::string::npos) {
                         return true;
                       }
                     }
                     return false;
                   },
                   timeout);
  return marker_shown ? std::stoi(status) : -1;
}

std::string tmux_command_stderr(const TmuxSession& session) {
  std::ifstream in(stderr_path(session), std::ios::binary);
  if (!in) {
    return "<no standard error>";
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
