// kelvor-dict lint: the dictionary checked by its rules, the findings on standard output.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/lint.h"

namespace {

// Turns the lint command's options into a LintRun, has the rules run over the loaded dictionary
// and makes the outcome an exit status. CLI11 writes into objects that set_up_lint binds, and the
// function it returns converts the words before calling run_lint. The settings are checked against
// the loaded dictionary, so that step follows the load and precedes the output. Without --listings
// the column load file's directory is used and a missing columns.dat is tolerated; a named
// directory makes it required.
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

// The option's words and what they stand for.
const std::map<std::string, LintFormat> formats = {
    {"text", LintFormat::text}, {"json", LintFormat::json}, {"sarif", LintFormat::sarif}};
// Severity::off is left out, so "--fail-on off" is refused while parsing.
const std::map<std::string, Severity> severities = {
    {"error", Severity::error}, {"warning", Severity::warning}, {"note", Severity::note}};

// Takes one of the words, and no other text: a validator whose own text the help leaves out.
template <typename Value>
CLI::Validator one_of(const std::map<std::string, Value>& words) {
  std::vector<std::string> names;
  for (const auto& [name, value] : words) {
    names.push_back(name);
  }
  return CLI::IsMember(names).description("");
}

struct LintWords {
  std::string format = "text", fail_on = "warning";
};

}  // namespace

CommandRun set_up_lint(CLI::App& command) {
  // Both objects are shared with the returned function, since CLI11 writes to them through
  // references after this function has returned.
  auto lint = std::make_shared<LintRun>();
  auto words = std::make_shared<LintWords>();
  command
      .add_option("--format", words->format,
                  "text (as compilers write; the default), json or sarif")
      ->check(one_of(formats))
      ->type_name("FORMAT");
  command
      .add_option("--fail-on", words->fail_on,
                  "The status is 1 when a finding is this severe or more: error, warning (the "
                  "default) or note")
      ->check(one_of(severities))
      ->type_name("SEVERITY");
  command
      .add_option("--listings", lint->listings.directory,
                  "The directory of the listings kelvor read (the column load file's own)")
      ->type_name("DIR");
  return [lint, words](const CommonOptions& common) {
    // at() finds its key: the text is either a default from LintWords or a word that one_of let
    // through.
    lint->format = formats.at(words->format);
    lint->fail_on = severities.at(words->fail_on);
    return run_lint(common, *lint);
  };
}
