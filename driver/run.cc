#include "driver/run.h"

#include <csignal>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "console/console.h"
#include "console/format.h"
#include "console/terminal.h"
#include "dictionary/column_pass.h"
#include "dictionary/run_state.h"
#include "driver/command_line.h"
#include "driver/screens.h"
#include "files/load_file.h"
#include "files/system_calls.h"
#include "files/text_input.h"
#include "parallel/pipeline.h"
#include "usage/usage_stage.h"

namespace {

std::string open_failure_message(std::string_view program, const FileSet& set) {
  std::string message;
  if (set.from_command_line) {
    format_text(message, "%12s: Files not found: %s %s %s",
                {program, set.input, set.column_file, set.table_file});
  } else {
    format_text(message, "%s: Default files not found.", {program});
  }
  return message;
}

// Opens the three files in turn, stopping at the first that fails, so that the later ones
// are neither created nor emptied.
bool open_file_set(const FileSet& set, TextInput& input, LoadFile& column_file,
                   LoadFile& table_file) {
  return text_input_open(input, set.input) && load_file_open(column_file, set.column_file) &&
         load_file_open(table_file, set.table_file);
}

// The column pass, and then the three files closed and their failures noted.
void run_column_stage(RunState& run, TextInput& input, LoadFile& column_file, LoadFile& table_file,
                      Pipeline& pipeline) {
  list_clear(run.column_list);
  run_column_pass(run, input, column_file, table_file, pipeline);
  text_input_close(input);
  load_file_close(column_file);
  load_file_close(table_file);
  note_failure(run, input.name, input.error);
  note_failure(run, column_file.name, column_file.error);
  note_failure(run, table_file.name, table_file.error);
}

}  // namespace

std::size_t PassSettings::default_threads() {
  return workers_for_this_machine(31);
}

FileSet choose_file_set(std::span<const std::string_view> arguments) {
  if (arguments.size() >= 3) {
    return {arguments[0], arguments[1], arguments[2], true};
  }
  return {"columns.dat", "kelvor1.dat", "kelvor2.dat", false};
}

int run_until_closing_screen(std::string_view program, std::span<const std::string_view> arguments,
                             Console& console, std::string& diagnostics,
                             const PassSettings& settings) {
  FileSet set = choose_file_set(arguments);
  TextInput input;
  LoadFile column_file, table_file;
  if (!open_file_set(set, input, column_file, table_file)) {
    text_input_close(input);
    load_file_close(column_file);
    diagnostics += open_failure_message(program, set);
    return set.from_command_line ? exit_files_not_found : exit_default_files_not_found;
  }
  draw_frame(console, set.input, set.column_file, set.table_file);
  console_show(console);
  RunState run{console};
  Pipeline pipeline;
  // Drawing every change, the listings are interpreted in order on this thread alone.
  pipeline.workers.wanted = console.show_every_change ? 0 : settings.threads;
  pipeline.blocks.sizes = settings.block_sizes;
  pipeline.patience_ms = static_cast<int>(frame_interval_ns / 1'000'000);
  run_column_stage(run, input, column_file, table_file, pipeline);
  run_usage_stage(run, pipeline);
  for (const FileFailure& failure : run.failures) {
    format_text(diagnostics, "%s: %s: %s\n", {program, failure.name, std::strerror(failure.error)});
  }
  return run.failures.empty() ? exit_success : exit_file_failure;
}

int kelvor_main(int argc, char** argv) {
  std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (std::optional<int> status = answer_question(program, arguments)) {
    return *status;
  }
  // A load file that is a pipe whose reader has gone fails its writes instead of killing the
  // run unreported.
  std::signal(SIGPIPE, SIG_IGN);
  Console console;
  Terminal* terminal = terminal_open();
  terminal_connect(console, terminal);
  std::string diagnostics;
  int status = run_until_closing_screen(program, arguments, console, diagnostics);
  if (status == exit_success || status == exit_file_failure) {
    draw_closing_screen(console);
  }
  terminal_close(terminal, console);
  int ignored = 0;
  write_retrying(::write, STDERR_FILENO, diagnostics.data(), diagnostics.size(), ignored);
  return status;
}
