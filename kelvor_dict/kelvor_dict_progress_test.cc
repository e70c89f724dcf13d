// kelvor-dict's progress line as a user sees it: in a real terminal (tmux) a long command shows
// the line while it works and leaves nothing of it behind, at its end or at Ctrl-C; with
// standard error a pipe it writes not a byte there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/required_tools.h"
#include "testing/run_program.h"
#include "testing/tmux_session.h"

namespace {

// Load files large enough for `sqlite` to work for a few seconds: 8-character names, three
// tables a column, a form and a report use for every tenth column.
void put_large_load_set(const RunDir& dir, int columns) {
  std::string column_records, table_records, form_records;
  char record[64];
  for (int i = 0; i < columns; ++i) {
    std::snprintf(record, sizeof record, "\"C%07d\",\"INTEGER \",\"  4\",\" \"\r\n", i);
    column_records += record;
    for (int t = 0; t < 3; ++t) {
      std::snprintf(record, sizeof record, "\"C%07d\",\"T%07d\",\"%c\"\r\n", i, (i + t * 7) % 5000,
                    t == 0 ? 'U' : ' ');
      table_records += record;
    }
    if (i % 10 == 0) {
      std::snprintf(record, sizeof record, "\"F%07d\",\"C%07d\",\" \"\r\n", i % 300, i);
      form_records += record;
    }
  }
  put_file(dir, "kelvor1.dat", column_records);
  put_file(dir, "kelvor2.dat", table_records);
  put_file(dir, "forms.lod", form_records);
  put_file(dir, "reports.lod", form_records);
}

std::string command_line(const std::string& arguments) {
  // Standard error to the terminal: the session sends the command's own to a file. The
  // terminal echoes a typed Ctrl-C as ^C only after it has sent the signal, before or after the
  // command's handler erased the line: without that echo the pane shows what the command
  // wrote.
  return "stty -echoctl; { " + shell_quote(KELVOR_DICT_BINARY) + " " + arguments + " 2>/dev/tty; }";
}

bool shows_progress(const TmuxSession& session) {
  for (const std::string& row : tmux_capture(session, 0, session.rows - 1)) {
    if (row.find("inserting") != std::string::npos && row.find('[') != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The pane once the command has ended: only the shell's marker, where the line stood.
std::vector<std::string> clean_pane(const TmuxSession& session) {
  std::vector<std::string> rows(static_cast<std::size_t>(session.rows));
  rows[0] = std::string(shell_marker);
  return rows;
}

class ProgressInTmux : public testing::Test {
 protected:
  void SetUp() override {
    if (!require_tool("tmux")) {
      return;
    }
    put_large_load_set(dir, 400000);
  }
  RunDir dir;
};

TEST_F(ProgressInTmux, ShownWhileTheCommandWorksAndGoneAfterIt) {
  TmuxSession session(dir.path, command_line("sqlite -o out.db"), 100, 10);
  EXPECT_TRUE(wait_until([&] { return shows_progress(session); }, std::chrono::seconds(30)))
      << "no progress line while the database was being written";
  EXPECT_EQ(tmux_wait_for_end(session, std::chrono::seconds(120)), 0);
  EXPECT_EQ(tmux_capture(session, 0, session.rows - 1), clean_pane(session));
  EXPECT_TRUE(std::filesystem::exists(dir.path + "/out.db"));
}

TEST_F(ProgressInTmux, InterruptedRunLeavesNoTraceOfTheLine) {
  TmuxSession session(dir.path, command_line("sqlite -o out.db"), 100, 10);
  ASSERT_TRUE(wait_until([&] { return shows_progress(session); }, std::chrono::seconds(30)));
  tmux_send_keys(session, "C-c");
  EXPECT_EQ(tmux_wait_for_end(session, std::chrono::seconds(30)), 130);
  EXPECT_EQ(tmux_capture(session, 0, session.rows - 1), clean_pane(session));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".out.db"))
        << "temporary file left: " << entry.path();
  }
}

TEST(ProgressOnAPipe, NotAByteUnlessAskedFor) {
  RunDir dir;
  put_large_load_set(dir, 400000);
  for (std::string mode : {"--progress=auto", "--progress=never"}) {
    std::vector<std::string> argv = {"kelvor-dict", mode, "sqlite", "-o", "out.db"};
    ChildCommand command;
    command.program = KELVOR_DICT_BINARY;
    command.argv = argv;
    command.directory = dir.path;
    ChildRun run = run_child(command, std::chrono::seconds(120));
    EXPECT_EQ(run.status, 0) << mode << run.err;
    EXPECT_EQ(run.err, "") << mode;
  }
  ChildCommand asked;
  asked.program = KELVOR_DICT_BINARY;
  asked.argv = {"kelvor-dict", "--progress=always", "sqlite", "-o", "out.db"};
  asked.directory = dir.path;
  ChildRun run = run_child(asked, std::chrono::seconds(120));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.find("inserting table records") != std::string::npos) << run.err;
  EXPECT_TRUE(run.err.ends_with("\r\033[K") || run.err.ends_with("\r")) << "erased at the end";
}

}  // namespace
