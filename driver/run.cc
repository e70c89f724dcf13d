// The run: the file set, the passes, the closing screen, the messages and the exit status.
#include "driver/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/console.h"
#include "console/terminal.h"
#include "dictionary/column_pass.h"
#include "dictionary/column_run.h"
#include "driver/command_line.h"
#include "driver/process_setup.h"
#include "driver/screens.h"
#include "files/file_lock.h"
#include "files/load_file.h"
#include "files/run_files.h"
#include "files/same_file.h"
#include "files/system_calls.h"
#include "files/text_input.h"
#include "parallel/pipeline.h"
#include "records/load_record.h"
#include "usage/usage_stage.h"

namespace {

// "PROGRAM: Files not found: LISTING COLUMN-FILE TABLE-FILE", the program's name right-aligned
// in 12 columns, or "PROGRAM: Default files not found.": the one message without a line end.
std::string open_failure_message(std::string_view program, const FileSet& set) {
  if (!set.from_command_line) {
    return std::string(program) + ": Default files not found.";
  }
  constexpr std::size_t program_width = 12;
  std::string message(program_width - std::min(program.size(), program_width), ' ');
  for (std::string_view part :
       {program, std::string_view(": Files not found: "), set.input, std::string_view(" "),
        set.column_file, std::string_view(" "), set.table_file}) {
    message.append(part);
  }
  return message;
}

std::string locked_message(std::string_view program, const LoadFile& file) {
  return std::string(program) + ": " + locked_by_another_run(file.name) + "\n";
}

// The listings of the usage stage, those that exist: no load file of the column pass may be
// one of them.
std::vector<RunFile> selection_listings() {
  std::vector<RunFile> listings;
  for (const char* name : {form_listing, report_listing}) {
    if (file_exists(name)) {
      listings.push_back({name, named_file_identity(name)});
    }
  }
  return listings;
}

// "kelvor1.dat is the same file as columns.dat" when a load file of the set is, by its name,
// the same file as its listing, as the other load file or as a selection listing; empty when
// none is. Asked before anything is opened, so that a load file that cannot be opened for
// writing (a link to a read-only listing) is named for what it is.
std::string clash_in_file_set(const FileSet& set, const std::vector<RunFile>& selections) {
  std::vector<RunFile> inputs = {{std::string(set.input), {}}};
  inputs.insert(inputs.end(), selections.begin(), selections.end());
  std::string clash = same_file_clash({std::string(set.column_file), {}}, inputs);
  if (clash.empty()) {
    inputs.insert(inputs.begin() + 1, {std::string(set.column_file), {}});
    clash = same_file_clash({std::string(set.table_file), {}}, inputs);
  }
  return clash;
}

// Opens the listing, then the two load files as one set (load_files_open): both are open and
// locked, and compared by the identity of what was opened with the listing, the selection
// listings and each other, before either is made or emptied, so that a set that fails leaves
// every file as it was. Returns the message of the failure, empty when all three opened.
std::string open_file_set(std::string_view program, const FileSet& set,
                          const std::vector<RunFile>& selections, TextInput& input,
                          LoadFile& column_file, LoadFile& table_file) {
  if (!text_input_open(input, set.input)) {
    return open_failure_message(program, set);
  }
  std::vector<RunFile> inputs = {{input.name, open_file_identity(input.fd)}};
  inputs.insert(inputs.end(), selections.begin(), selections.end());
  LoadFile* files[] = {&column_file, &table_file};
  const std::string_view names[] = {set.column_file, set.table_file};
  std::optional<LoadFileSetFailure> failure = load_files_open(files, names, inputs);
  if (!failure) {
    return {};
  }
  if (!failure->clash.empty()) {
    return std::string(program) + ": " + failure->clash + "\n";
  }
  if (failure->error == EWOULDBLOCK) {
    return locked_message(program, *files[failure->file]);
  }
  return open_failure_message(program, set);
}

// The column pass, and then the three files closed and their failures noted.
void run_column_stage(ColumnRun& column, RunFiles& files, TextInput& input, LoadFile& column_file,
                      LoadFile& table_file, Pipeline& pipeline) {
  names_clear(column.column_names);
  run_column_pass(column, input, column_file, table_file, pipeline);
  text_input_close(input);
  load_file_close(column_file);
  load_file_close(table_file);
  note_failure(files, input.name, input.error);
  note_failure(files, column_file.name, column_file.error);
  note_failure(files, table_file.name, table_file.error);
}

}  // namespace

std::size_t PassSettings::default_threads() {
  return workers_for_this_machine(31);
}

int run_until_closing_screen(std::string_view program, std::span<const std::string_view> arguments,
                             Console& console, std::string& diagnostics,
                             const PassSettings& settings) {
  FileSet set = choose_file_set(arguments);
  int refused = set.from_command_line ? exit_files_not_found : exit_default_files_not_found;
  std::vector<RunFile> selections = selection_listings();
  if (std::string clash = clash_in_file_set(set, selections); !clash.empty()) {
    diagnostics += std::string(program) + ": " + clash + "\n";
    return refused;
  }
  FileLocksOfTheRun locks;
  TextInput input;
  LoadFile column_file, table_file;
  if (std::string failure = open_file_set(program, set, selections, input, column_file, table_file);
      !failure.empty()) {
    text_input_close(input);
    diagnostics += failure;
    return refused;
  }
  draw_frame(console, set.input, set.column_file, set.table_file);
  console_show(console);
  // The run's state: what the column pass gives the usage stage, and the files of both.
  ColumnRun column{console};
  RunFiles files;
  files.in_use = {{input.name, open_file_identity(input.fd)},
                  load_file_as_run_file(column_file),
                  load_file_as_run_file(table_file)};
  files.in_use.insert(files.in_use.end(), selections.begin(), selections.end());
  Pipeline pipeline;
  // Drawing every change, the listings are interpreted in order on this thread alone.
  pipeline.workers.wanted = console.show_every_change ? 0 : settings.threads;
  pipeline.blocks.sizes = settings.block_sizes;
  pipeline.patience_ms = static_cast<int>(frame_interval_ns / 1'000'000);
  int status = exit_success;
  try {
    files.reading = set.input;
    run_column_stage(column, files, input, column_file, table_file, pipeline);
    UsageStage usage{console, column.column_names, files};
    run_usage_stage(usage, pipeline);
  } catch (const std::bad_alloc&) {
    release_memory_reserve();
    // What the load files hold goes out as they close; the failures of their closing are
    // the run's too.
    text_input_close(input);
    load_file_close(column_file);
    load_file_close(table_file);
    note_failure(files, column_file.name, column_file.error);
    note_failure(files, table_file.name, table_file.error);
    status = exit_out_of_memory;
  }
  for (const FileFailure& failure : files.failures) {
    diagnostics.append(program).append(": ");
    if (!failure.text.empty()) {
      diagnostics.append(failure.text);
    } else {
      diagnostics.append(failure.name).append(": ").append(std::strerror(failure.error));
    }
    diagnostics.append("\n");
  }
  if (status == exit_out_of_memory) {
    diagnostics.append(program).append(": ").append(files.reading).append(": out of memory\n");
    return status;
  }
  return files.failures.empty() ? exit_success : exit_file_failure;
}

namespace {

// The run on the user's terminal, which is handed back however the run ends.
int run_on_terminal(std::string_view program, std::span<const std::string_view> arguments,
                    std::string& diagnostics) {
  Console console;
  Terminal* terminal = terminal_open();
  terminal_connect(console, terminal);
  int status = exit_out_of_memory;
  try {
    status = run_until_closing_screen(program, arguments, console, diagnostics);
    if (status == exit_success || status == exit_file_failure) {
      draw_closing_screen(console);
    }
  } catch (const std::bad_alloc&) {
    release_memory_reserve();
    diagnostics.append(program).append(": out of memory\n");
    status = exit_out_of_memory;
  }
  terminal_close(terminal, console);
  return status;
}

}  // namespace

int kelvor_main(int argc, char** argv) {
  std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (std::optional<int> status = answer_question(program, arguments)) {
    return *status;
  }
  prepare_process();
  std::string diagnostics;
  int status = exit_out_of_memory;
  try {
    status = run_on_terminal(program, arguments, diagnostics);
  } catch (const std::bad_alloc&) {
    release_memory_reserve();
    diagnostics.append(program).append(": out of memory\n");
  }
  int ignored = 0;
  write_retrying(::write, STDERR_FILENO, diagnostics.data(), diagnostics.size(), ignored);
  return status;
}
