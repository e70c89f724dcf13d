// kelvor-dict dot: the relationship diagram as a Graphviz graph, of every table or of one
// table and its neighbours.
#include <memory>

#include "kelvor_dict/commands.h"
#include "kelvor_dict/dot_graph.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/neighbourhood.h"
#include "kelvor_dict/table_diagram.h"

namespace {

struct DotOptions {
  std::string output;
  std::string table;  // the table whose neighbourhood is drawn; empty: every table
  int distance = 1;
};

void write_table_dot(const DotOptions& options, const Dictionary& dictionary, TextWriter& out) {
  TableGraph graph = table_graph(dictionary);
  TableNode centre = find_table(graph, dictionary, options.table);
  if (centre == no_table) {
    throw Failure{status_findings, options.table + ": no such table"};
  }
  write_text(
      out, table_diagram_dot(dictionary, graph, neighbourhood_of(graph, centre, options.distance)));
}

// A diagram is drawn from the table records alone: the other files are read and checked, and
// their records not kept.
const RunParts diagram_parts = {.columns = {true, every_record},
                                .tables = {},
                                .forms = {true, every_record},
                                .reports = {true, every_record}};

}  // namespace

CommandRun set_up_dot(CLI::App& command) {
  auto options = std::make_shared<DotOptions>();
  add_output_option(command, options->output, "-", "The graph to write");
  CLI::Option* table = command
                           .add_option("--table", options->table,
                                       "Draw this table and its neighbours (letter case ignored)")
                           ->type_name("NAME");
  command
      .add_option("--distance", options->distance,
                  "With --table: neighbours up to N tables away (1)")
      ->type_name("N")
      ->check(CLI::Range(0, 1000))
      ->needs(table);
  return [options](const CommonOptions& common) {
    write_document(
        common, options->output,
        [&](TextWriter& out, const Dictionary& dictionary) {
          if (options->table.empty()) {
            write_dot(dictionary, out);
          } else {
            write_table_dot(*options, dictionary, out);
          }
        },
        diagram_parts);
    return status_success;
  };
}
