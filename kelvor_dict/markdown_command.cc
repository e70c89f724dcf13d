// kelvor-dict markdown: the dictionary as one Markdown document.
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/markdown_document.h"

namespace {

struct MarkdownOptions {
  std::string output;
  std::string diagram = "kelvor.svg";
};

}  // namespace

CommandRun set_up_markdown(CLI::App& command) {
  auto options = std::make_shared<MarkdownOptions>();
  add_output_option(command, options->output, "-", "The document to write");
  command
      .add_option("--diagram", options->diagram,
                  "Where the document links to the diagram (kelvor.svg)")
      ->type_name("FILE");
  return [options](const CommonOptions& common) {
    write_document(common, options->output, [&](TextWriter& out, const Dictionary& dictionary) {
      write_markdown(dictionary, options->diagram, out);
    });
    return status_success;
  };
}
