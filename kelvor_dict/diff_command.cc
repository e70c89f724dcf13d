// kelvor-dict diff: what changed between two runs, each in a directory of its own.
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/dictionary_diff.h"
#include "kelvor_dict/failure.h"

namespace {

struct DiffOptions {
  std::string old_directory, new_directory;
};

// A run's directory, taken inside -C's directory as a load file would be.
std::string in_directory(const std::string& directory, const std::string& name) {
  return paths_in(directory, {name, "", "", ""}).columns;
}

LoadPaths run_paths(const CommonOptions& common, const std::string& run_directory) {
  return paths_in(in_directory(common.directory, run_directory), common.names);
}

int run_diff(const CommonOptions& common, const DiffOptions& options) {
  DiffRuns runs = load_runs(run_paths(common, options.old_directory),
                            run_paths(common, options.new_directory), common.progress);
  OutputFile output;
  begin_output(output, "");
  TextWriter out(output);
  bool changed = write_diff(runs, out);
  flush_text(out);
  return changed ? status_findings : status_success;
}

}  // namespace

CommandRun set_up_diff(CLI::App& command) {
  auto options = std::make_shared<DiffOptions>();
  command.add_option("OLD_DIR", options->old_directory, "The earlier run's directory")->required();
  command.add_option("NEW_DIR", options->new_directory, "The later run's directory")->required();
  return [options](const CommonOptions& common) { return run_diff(common, *options); };
}
