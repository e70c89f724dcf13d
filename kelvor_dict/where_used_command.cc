// kelvor-dict where-used: where each named column is used, and which names are no column.
#include <iostream>
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/where_used.h"

namespace {

// The parser fills a WhereUsedOptions that the returned function later hands to run_where_used.
// The uses go to the output and the unknown names to standard error, so the answer can be piped on
// by itself.
struct WhereUsedOptions {
  std::vector<std::string> columns;
  bool tsv = false;
};

int run_where_used(const CommonOptions& common, const WhereUsedOptions& options) {
  OutputFile output;
  begin_output(output, "");
  TextWriter out(output);
  std::vector<std::string> missing =
      write_where_used(load_paths(common), options.columns, options.tsv, out);
  flush_text(out);
  for (const std::string& name : missing) {
    std::cerr << common.program << ": " << name << ": no such column\n";
  }
  // One unknown name is enough for status_findings, even if the others were found and written.
  return missing.empty() ? status_success : status_findings;
}

}  // namespace

CommandRun set_up_where_used(CLI::App& command) {
  // Shared with the returned function, because the parser writes into these fields after this
  // function has returned.
  auto options = std::make_shared<WhereUsedOptions>();
  command.add_option("NAME", options->columns, "Column names")->required();
  command.add_flag("--tsv", options->tsv,
                   "One use a line: column, kind, name and key, separated by tabs");
  return [options](const CommonOptions& common) { return run_where_used(common, *options); };
}
