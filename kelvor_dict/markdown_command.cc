// kelvor-dict markdown: the dictionary as one Markdown document.
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/markdown_document.h"

namespace {

struct MarkdownOptions {
  std::string output;
  std::string diagram = "kelvor.svg";
  std::string split;  // the directory of a split document; empty: one document
};

}  // namespace

CommandRun set_up_markdown(CLI::App& command) {
  // Shared because CLI11 fills these values while parsing, after this function has returned, and
  // the run reads them later still. The copy of the pointer in the returned function keeps them
  // alive until then.
  auto options = std::make_shared<MarkdownOptions>();
  add_output_option(command, options->output, "-", "The document to write");
  command
      .add_option("--diagram", options->diagram,
                  "Where the document links to the diagram (kelvor.svg)")
      ->type_name("FILE");
  command
      .add_option("--split", options->split,
                  "Write DIR/README.md and a file for each table, form and report instead")
      ->type_name("DIR");
  return [options](const CommonOptions& common) {
    // A split document is many files in a directory, not one output, so this branch loads the
    // dictionary itself and leaves the placing of the files to write_split_markdown.
    if (!options->split.empty()) {
      DescribedDictionary described = load_described(common, load_paths(common));
      write_split_markdown(described.dictionary, described.settings, options->diagram,
                           options->split);
      return status_success;
    }
    // The callback holds options by reference, so it must be called before write_document returns.
    write_document(common, options->output,
                   [&](TextWriter& out, const Dictionary& dictionary, const Settings& settings) {
                     write_markdown(dictionary, settings, options->diagram, out);
                   });
    return status_success;
  };
}
