// Nodes are named t1, t2, ... in the order the tables first stand in the table records, and
// carry the table's name as their label: a name is never read by Graphviz as anything else.
#include "dict/dot_graph.h"

#include <map>
#include <unordered_map>
#include <vector>

namespace {

struct Placed {
  std::size_t table;  // node number
  bool keyed;
};

// The edges, by the pair of node numbers, with their columns in the order first found.
using Edges = std::map<std::pair<std::size_t, std::size_t>, std::vector<std::string_view>>;

void add_edges_of(std::string_view column, const std::vector<Placed>& placed, Edges& edges) {
  for (std::size_t i = 0; i < placed.size(); ++i) {
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      if (placed[i].table == placed[j].table || (!placed[i].keyed && !placed[j].keyed)) {
        continue;
      }
      auto pair = std::minmax(placed[i].table, placed[j].table);
      std::vector<std::string_view>& columns = edges[{pair.first, pair.second}];
      if (columns.empty() || columns.back() != column) {
        columns.push_back(column);
      }
    }
  }
}

}  // namespace

std::string dot_label(std::string_view text) {
  std::string label;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      label += '\\';
      label += c;
    } else if (c == '&' || byte < 0x20 || byte == 0x7F) {
      label += "&#" + std::to_string(byte == 0 ? 0xFFFD : byte) + ";";
    } else {
      label += c;
    }
  }
  return label;
}

void write_dot(const Dictionary& dictionary, TextWriter& out) {
  std::vector<std::string_view> tables;
  std::unordered_map<TextId, std::size_t> node_of;
  for (TextId table : table_names(dictionary)) {
    tables.push_back(dictionary.text(table));
    node_of.emplace(table, tables.size());
  }
  // The tables of each column, column by column in the order the column names first stand.
  std::vector<std::string_view> columns;
  std::unordered_map<std::string_view, std::vector<Placed>> placed;
  for (const ColumnTable& entry : dictionary.tables) {
    auto [found, added] = placed.try_emplace(dictionary.text(entry.column));
    if (added) {
      columns.push_back(dictionary.text(entry.column));
    }
    found->second.push_back({node_of.at(entry.table), !dictionary.text(entry.key).empty()});
  }
  Edges edges;
  for (std::string_view column : columns) {
    add_edges_of(column, placed.at(column), edges);
  }
  write_text(out,
             "graph kelvor {\n  graph [charset=\"UTF-8\", rankdir=LR];\n  node [shape=box];\n");
  for (std::size_t i = 0; i < tables.size(); ++i) {
    write_text(out, "  t" + std::to_string(i + 1) + " [label=\"" + dot_label(tables[i]) + "\"];\n");
  }
  for (const auto& [pair, shared] : edges) {
    std::string label;
    for (std::string_view column : shared) {
      label += (label.empty() ? "" : "\\n") + dot_label(column);
    }
    write_text(out, "  t" + std::to_string(pair.first) + " -- t" + std::to_string(pair.second) +
                        " [label=\"" + label + "\"];\n");
  }
  write_text(out, "}\n");
}
