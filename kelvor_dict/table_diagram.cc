// The diagram's text is made from the chosen tables and lines alone, so that it costs the
// same for a table of a small dictionary as for one of a million columns.
#include "kelvor_dict/table_diagram.h"

#include "kelvor_dict/dot_graph.h"

namespace {

std::string node_name(TableNode table) {
  return "t" + std::to_string(table + 1);
}

std::string columns_label(const Dictionary& dictionary, const std::vector<TextId>& columns) {
  std::string label;
  for (TextId column : columns) {
    label += (label.empty() ? "" : "\\n") + dot_label(dictionary.text(column));
  }
  return label;
}

// What the diagram leaves out, a line each; none when it leaves nothing out.
std::vector<std::string> left_out_lines(const Dictionary& dictionary,
                                        const Neighbourhood& neighbourhood) {
  std::vector<std::string> lines;
  if (neighbourhood.more_tables > 0) {
    lines.push_back((neighbourhood.more_exact ? "and " : "and at least ") +
                    std::to_string(neighbourhood.more_tables) + " more tables up to distance " +
                    std::to_string(neighbourhood.distance));
  }
  if (neighbourhood.more_edges > 0) {
    lines.push_back("and " + std::to_string(neighbourhood.more_edges) +
                    " more edges between these tables");
  }
  for (const CommonColumn& common : neighbourhood.common) {
    lines.push_back(std::string(dictionary.text(common.column)) + " in " +
                    std::to_string(common.tables) + " tables, keyed in " +
                    std::to_string(common.keyed) + ": not drawn");
  }
  return lines;
}

}  // namespace

std::string table_diagram_dot(const Dictionary& dictionary, const TableGraph& graph,
                              const Neighbourhood& neighbourhood,
                              const LinkOfTable& link_of_table) {
  std::string dot =
      "digraph kelvor {\n  graph [charset=\"UTF-8\", rankdir=LR];\n  node [shape=box];\n";
  for (TableNode table : neighbourhood.tables) {
    dot += "  " + node_name(table) + " [label=\"" + dot_label(dictionary.text(graph.names[table])) +
           "\"";
    if (table == neighbourhood.centre) {
      dot += ", style=bold";
    } else if (std::string link = link_of_table ? link_of_table(table) : ""; !link.empty()) {
      dot += ", href=\"" + dot_label(link) + "\"";
    }
    dot += "];\n";
  }
  for (const DiagramEdge& edge : neighbourhood.edges) {
    dot += "  " + node_name(edge.from) + " -> " + node_name(edge.to) + " [" +
           (edge.directed ? "" : "dir=none, ") + "label=\"" +
           columns_label(dictionary, edge.columns) + "\"];\n";
  }
  std::vector<std::string> lines = left_out_lines(dictionary, neighbourhood);
  if (!lines.empty()) {
    std::string label;
    for (const std::string& line : lines) {
      dot += "  // " + dot_label(line) + "\n";
      label += dot_label(line) + "\\l";
    }
    dot += "  more [shape=plaintext, label=\"" + label + "\"];\n";
  }
  dot += "}\n";
  return dot;
}
