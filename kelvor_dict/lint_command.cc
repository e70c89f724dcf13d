// kelvor-dict lint: the dictionary checked by its rules, the findings on standard output.
#include <filesystem>
#include <map>
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/lint.h"

namespace {

int run_lint(const CommonOptions& common, LintRun lint) {
  LoadPaths paths = load_paths(common);
  if (lint.listings.directory.empty()) {
    lint.listings.directory = std::filesystem::path(paths.columns).parent_path().string();
  } else {
    lint.listings.required = true;
  }
  Settings settings = read_common_settings(common, paths);
  Dictionary dictionary = load_dictionary(paths);
  check_settings(settings, dictionary);
  OutputFile output;
  begin_output(output, "");
  TextWriter out(output);
  bool failed = lint_dictionary(dictionary, paths, settings, lint, out);
  flush_text(out);
  return failed ? status_findings : status_success;
}

}  // namespace

CommandRun set_up_lint(CLI::App& command) {
  auto lint = std::make_shared<LintRun>();
  command.add_option("--format", lint->format, "text (as compilers write), json or sarif")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, LintFormat>{
              {"text", LintFormat::text}, {"json", LintFormat::json}, {"sarif", LintFormat::sarif}},
          CLI::ignore_case))
      ->type_name("FORMAT");
  command
      .add_option("--fail-on", lint->fail_on,
                  "The status is 1 when a finding is this severe or more: error, warning (the "
                  "default) or note")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, Severity>{
              {"error", Severity::error}, {"warning", Severity::warning}, {"note", Severity::note}},
          CLI::ignore_case))
      ->type_name("SEVERITY");
  command
      .add_option("--listings", lint->listings.directory,
                  "The directory of the listings kelvor read (the column load file's own)")
      ->type_name("DIR");
  return [lint](const CommonOptions& common) { return run_lint(common, *lint); };
}
