// kelvor-dict sqlite: the dictionary as an SQLite database.
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/sqlite_database.h"

CommandRun set_up_sqlite(CLI::App& command) {
  auto output = std::make_shared<std::string>();
  add_output_option(command, *output, "kelvor.db", "The database to write");
  return [output](const CommonOptions& common) {
    // SQLite writes a database by seeking in it: it cannot be streamed.
    if (*output == "-") {
      throw Failure{status_bad_input,
                    "sqlite: a database cannot be written to standard output (-o -); name a file"};
    }
    LoadPaths paths = load_paths(common);
    check_target(output_target(*output), inputs_of(paths));
    write_database(paths, read_common_settings(common, paths), *output, common.progress);
    return status_success;
  };
}
