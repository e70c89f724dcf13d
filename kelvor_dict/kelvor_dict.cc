// kelvor-dict: the data dictionary that kelvor leaves in its load files, as an SQLite database,
// a where-used answer, a Markdown document, a Graphviz diagram, a web site or a diff between
// two runs.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "files/system_calls.h"
#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/progress.h"
#include "kelvor_version.h"

namespace {

const std::string version_text = "kelvor-dict " + std::string(kelvor_version);

// The commands, in the order the help lists them; each is set up and run by its entry.
const Command commands[] = {
    {"sqlite", "Write the dictionary as an SQLite database", set_up_sqlite},
    {"where-used", "Show where each named column is used", set_up_where_used},
    {"markdown", "Write the dictionary as a Markdown document", set_up_markdown},
    {"dot", "Write the relationship diagram as a Graphviz graph", set_up_dot},
    {"html", "Write the dictionary as a web site", set_up_html},
    {"diff", "Show what changed between two kelvor runs", set_up_diff},
    {"json", "Write the dictionary as one JSON document", set_up_json},
    {"lint", "Check the dictionary by its rules", set_up_lint},
};

void add_file_options(CLI::App& app, CommonOptions& common) {
  app.add_option("-C,--directory", common.directory,
                 "Take every relative file name, outputs included, in DIR")
      ->type_name("DIR");
  app.add_option("--columns", common.names.columns, "The column load file (kelvor1.dat)")
      ->type_name("FILE");
  app.add_option("--tables", common.names.tables, "The table load file (kelvor2.dat)")
      ->type_name("FILE");
  app.add_option("--forms", common.names.forms, "The form usage load file (forms.lod)")
      ->type_name("FILE");
  app.add_option("--reports", common.names.reports, "The report usage load file (reports.lod)")
      ->type_name("FILE");
  app.add_option("--settings", common.settings,
                 "The descriptions and lint settings (kelvor-dict.yml beside the load files)")
      ->type_name("FILE");
}

// -C DIR as make and git take it: every relative name from here on, outputs included, is
// taken in DIR, and messages name files as they are named there.
void enter_directory(const std::string& directory) {
  if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
    fail_with_errno(status_bad_input, directory, errno);
  }
}

// --progress=auto|always|never: a line of progress on standard error while long work goes on;
// auto shows it only when standard error is a terminal.
void add_progress_option(CLI::App& app, ProgressMode& mode) {
  const std::map<std::string, ProgressMode> modes = {{"auto", ProgressMode::automatic},
                                                     {"always", ProgressMode::always},
                                                     {"never", ProgressMode::never}};
  app.add_option("--progress", mode,
                 "Show progress on standard error: auto (on a terminal), always or never")
      ->type_name("WHEN")
      ->transform(CLI::CheckedTransformer(modes).description(""));
}

// The options that stand before or after the command. A command takes them too, so that its
// --help lists every option that applies to it.
void add_common_options(CLI::App& app, CommonOptions& common, ProgressMode& progress_mode) {
  add_file_options(app, common);
  add_progress_option(app, progress_mode);
}

// Sets up every command, returning their runs in the order of `commands`.
std::vector<CommandRun> add_commands(CLI::App& app, CommonOptions& common,
                                     ProgressMode& progress_mode) {
  std::vector<CommandRun> runs;
  for (const Command& command : commands) {
    CLI::App* part = app.add_subcommand(command.name, command.description);
    part->set_version_flag("-V,--version", version_text);
    runs.push_back(command.set_up(*part));
    add_common_options(*part, common, progress_mode);
  }
  return runs;
}

// How often an option was given, before the command or after it.
std::size_t given(const CLI::App& app, const std::string& option) {
  std::size_t count = app.count(option);
  for (const CLI::App* command : app.get_subcommands()) {
    count += command->count(option);
  }
  return count;
}

// The run of the command named; the parser has made sure that it is one of `commands`.
const CommandRun& run_named(const std::vector<CommandRun>& runs, const std::string& name) {
  std::size_t at = 0;
  while (commands[at].name != name) {
    ++at;
  }
  return runs[at];
}

// The answer to --help or --version, as kelvor answers them: one that cannot be written (a
// full device, a closed standard output) is said, status 3.
int answer_question(const CLI::App& app, const CLI::ParseError& question,
                    const std::string& program) {
  std::ostringstream answer;
  app.exit(question, answer, std::cerr);
  std::string text = answer.str();
  int error = 0;
  write_retrying(::write, STDOUT_FILENO, text.data(), text.size(), error);
  if (error == 0) {
    return status_success;
  }
  std::cerr << program << ": standard output: " << std::strerror(error) << '\n';
  return status_output_failed;
}

// Parses the command line and runs the command it names; returns the exit status.
int run_command_line(const std::string& program, int argc, char** argv) {
  CommonOptions common{program, "", {}, nullptr, ""};
  CLI::App app("The data dictionary of a kelvor run, from its load files.", "kelvor-dict");
  app.set_version_flag("-V,--version", version_text);
  app.require_subcommand(1);
  app.fallthrough();
  ProgressMode progress_mode = ProgressMode::automatic;
  add_common_options(app, common, progress_mode);
  std::vector<CommandRun> runs = add_commands(app, common, progress_mode);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      return answer_question(app, error, program);
    }
    std::string what = error.what();
    // A word where the command should be is named, not reported as a missing command.
    if (app.get_subcommands().empty() && !app.remaining().empty()) {
      what = "no such command: " + app.remaining().front();
    }
    std::cerr << program << ": " << what << " (see " << program << " --help)\n";
    return status_bad_input;
  }
  // A usage file asked for by name must be there.
  common.names.forms_named = given(app, "--forms") > 0;
  common.names.reports_named = given(app, "--reports") > 0;
  enter_directory(common.directory);
  common.directory.clear();
  // Erased whenever the command ends, before any message: the message stands alone on its line.
  Progress progress;
  progress_open(progress, progress_mode);
  common.progress = &progress;
  return run_named(runs, app.get_subcommands().front()->get_name())(common);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 0 ? argv[0] : "kelvor-dict";
  // A write past the file size limit (ulimit -f) fails with EFBIG and is reported as a write
  // that failed, instead of ending the program unreported.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run_command_line(program, argc, argv);
  } catch (const Failure& failure) {
    std::cerr << program << ": " << failure.message << '\n';
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::cerr << program << ": out of memory\n";
    return status_out_of_memory;
  }
}
