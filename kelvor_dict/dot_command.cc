// kelvor-dict dot: the relationship diagram as a Graphviz graph.
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/dot_graph.h"
#include "kelvor_dict/failure.h"

CommandRun set_up_dot(CLI::App& command) {
  auto output = std::make_shared<std::string>();
  add_output_option(command, *output, "-", "The graph to write");
  return [output](const CommonOptions& common) {
    write_document(common, *output, [](TextWriter& out, const Dictionary& dictionary) {
      write_dot(dictionary, out);
    });
    return status_success;
  };
}
