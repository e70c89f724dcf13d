// Nodes are named t1, t2, ... in the order the tables first stand in the table records, and
// carry the table's name as their label: a name is never read by Graphviz as anything else.
// The lines are the table graph's pairs, in the order of their tables' numbers.
#include "kelvor_dict/dot_graph.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "kelvor_dict/neighbourhood.h"
#include "kelvor_dict/shown_text.h"

std::string dot_label(std::string_view text) {
  std::string label;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      label += '\\';
      label += c;
    } else if (c == '&') {
      label += "&#38;";  // Graphviz reads an entity from a label's '&'
    } else if (control_byte(byte)) {
      // Graphviz would write the byte itself into the SVG, where XML allows none of them.
      add_visible_controls(label, std::string_view(&c, 1));
    } else {
      label += c;
    }
  }
  return label;
}

namespace {

// The tables to draw of a big dictionary: those with the most neighbours, then by name.
std::vector<TableNode> busiest_tables(const TableGraph& graph) {
  std::vector<TableNode> order(graph.names.size());
  std::iota(order.begin(), order.end(), TableNode{0});
  auto neighbours = [&](TableNode a) { return graph.link_starts[a + 1] - graph.link_starts[a]; };
  std::size_t kept = std::min<std::size_t>(order.size(), whole_diagram_tables);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [&](TableNode a, TableNode b) {
                      return neighbours(a) != neighbours(b) ? neighbours(a) > neighbours(b)
                                                            : graph.rank[a] < graph.rank[b];
                    });
  order.resize(kept);
  return order;
}

// The pairs among the chosen tables, those of the busiest tables first, as many as may be
// drawn, in the order of the pairs' numbers.
std::vector<std::uint32_t> pairs_among(const TableGraph& graph,
                                       const std::vector<TableNode>& tables) {
  std::vector<std::uint32_t> place(graph.names.size(), UINT32_MAX);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    place[tables[i]] = static_cast<std::uint32_t>(i);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;  // (later place, pair)
  for (TableNode table : tables) {
    for (const Link& link : links_of(graph, table)) {
      if (place[link.neighbour] < place[table]) {
        found.emplace_back(place[table], link.pair);
      }
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::uint32_t> pairs;
  for (std::size_t i = 0; i < found.size() && i < whole_diagram_lines; ++i) {
    pairs.push_back(found[i].second);
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::string left_out_note(const Dictionary& dictionary, const TableGraph& graph, std::size_t tables,
                          std::size_t lines) {
  std::vector<std::string> said;
  std::size_t all_lines = graph.pair_first.size();
  said.push_back("and " + std::to_string(graph.names.size() - tables) + " more tables and " +
                 std::to_string(all_lines - lines) + " more edges");
  for (std::size_t i = 0; i < graph.common.size() && i < 5; ++i) {
    const CommonColumn& common = graph.common[i];
    said.push_back(std::string(dictionary.text(common.column)) + " in " +
                   std::to_string(common.tables) + " tables, keyed in " +
                   std::to_string(common.keyed) + ": not drawn");
  }
  if (graph.common.size() > 5) {
    said.push_back("and " + std::to_string(graph.common.size() - 5) +
                   " more columns in too many tables: not drawn");
  }
  said.push_back("kelvor-dict dot --table NAME: a table and its neighbours");
  std::string note = "  // The " + std::to_string(tables) + " of " +
                     std::to_string(graph.names.size()) + " tables with the most neighbours, and " +
                     std::to_string(lines) + " of " + std::to_string(all_lines) +
                     " edges between them.\n";
  std::string label;
  for (const std::string& line : said) {
    note += "  // " + dot_label(line) + "\n";
    label += dot_label(line) + "\\l";
  }
  return note + "  more [shape=plaintext, label=\"" + label + "\"];\n";
}

}  // namespace

void write_dot(const Dictionary& dictionary, TextWriter& out) {
  TableGraph graph = table_graph(dictionary);
  bool whole = graph.names.size() <= whole_diagram_tables &&
               graph.pair_first.size() <= whole_diagram_lines && graph.common.empty();
  std::vector<TableNode> tables(graph.names.size());
  std::iota(tables.begin(), tables.end(), TableNode{0});
  std::vector<std::uint32_t> pairs(graph.pair_first.size());
  std::iota(pairs.begin(), pairs.end(), std::uint32_t{0});
  if (!whole) {
    tables = busiest_tables(graph);
    pairs = pairs_among(graph, tables);
    std::sort(tables.begin(), tables.end());
  }
  write_text(out,
             "graph kelvor {\n  graph [charset=\"UTF-8\", rankdir=LR];\n  node [shape=box];\n");
  for (TableNode table : tables) {
    write_text(out, "  t" + std::to_string(table + 1) + " [label=\"" +
                        dot_label(dictionary.text(graph.names[table])) + "\"];\n");
  }
  for (std::uint32_t pair : pairs) {
    std::string label;
    for (const SharedColumn& shared : columns_of_pair(graph, pair)) {
      label += (label.empty() ? "" : "\\n") + dot_label(dictionary.text(shared.column));
    }
    write_text(out, "  t" + std::to_string(graph.pair_first[pair] + 1) + " -- t" +
                        std::to_string(graph.pair_second[pair] + 1) + " [label=\"" + label +
                        "\"];\n");
  }
  if (!whole) {
    write_text(out, left_out_note(dictionary, graph, tables.size(), pairs.size()));
  }
  write_text(out, "}\n");
}
