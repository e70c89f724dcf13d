// kelvor-dict json: the whole dictionary as one JSON document, for other tools.
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/json_document.h"

CommandRun set_up_json(CLI::App& command) {
  auto output = std::make_shared<std::string>();
  add_output_option(command, *output, "-", "The document to write");
  return [output](const CommonOptions& common) {
    write_document(common, *output,
                   [&](TextWriter& out, const Dictionary& dictionary, const Settings& settings) {
                     write_json(dictionary, settings, out);
                   });
    return status_success;
  };
}
