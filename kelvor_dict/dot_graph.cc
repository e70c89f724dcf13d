// Nodes are named t1, t2, ... in the order the tables first stand in the table records, and
// carry the table's name as their label: a name is never read by Graphviz as anything else.
#include "kelvor_dict/dot_graph.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kelvor_dict/record_groups.h"

namespace {

// One column shared by a pair of tables: node numbers, and the column's number in the order
// the column names first stand. Sorted, the edges come out by pair, each pair's columns in
// the order first found, as numbers: a map of vectors of names took a hundred bytes an edge.
struct Edge {
  std::uint32_t first, second, column;
  auto operator<=>(const Edge&) const = default;
};

struct Placed {
  std::uint32_t table;  // node number
  bool keyed;
};

void add_edges_of(std::uint32_t column, const std::vector<Placed>& placed,
                  std::vector<Edge>& edges) {
  for (std::size_t i = 0; i < placed.size(); ++i) {
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      if (placed[i].table == placed[j].table || (!placed[i].keyed && !placed[j].keyed)) {
        continue;
      }
      auto pair = std::minmax(placed[i].table, placed[j].table);
      edges.push_back({pair.first, pair.second, column});
    }
  }
}

// The table records of each column, column by column in the order the column names first
// stand.
struct ColumnRecords {
  std::vector<TextId> columns;  // by number: the column's name
  Groups records;
};

ColumnRecords column_records(const Dictionary& dictionary) {
  std::vector<TextId> columns;
  std::vector<std::uint32_t> number_of(text_count(dictionary.texts), no_group);
  for (const ColumnTable& entry : dictionary.tables) {
    if (number_of[entry.column] == no_group) {
      number_of[entry.column] = static_cast<std::uint32_t>(columns.size());
      columns.push_back(entry.column);
    }
  }
  Groups records(dictionary.tables.size(), columns.size(),
                 [&](std::size_t i) { return number_of[dictionary.tables[i].column]; });
  return {std::move(columns), std::move(records)};
}

std::vector<Edge> edges_of(const Dictionary& dictionary,
                           const std::vector<std::uint32_t>& node_of) {
  ColumnRecords gathered = column_records(dictionary);
  std::vector<Edge> edges;
  std::vector<Placed> placed;
  for (std::uint32_t column = 0; column < gathered.columns.size(); ++column) {
    placed.clear();
    for (std::uint32_t record : gathered.records.of(column)) {
      const ColumnTable& entry = dictionary.tables[record];
      placed.push_back({node_of[entry.table], !dictionary.text(entry.key).empty()});
    }
    add_edges_of(column, placed, edges);
  }
  std::sort(edges.begin(), edges.end());
  // A pair of tables that share a column twice shows it once.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (Edge& edge : edges) {
    edge.column = gathered.columns[edge.column];
  }
  return edges;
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
  std::vector<TextId> tables = table_names(dictionary);
  std::vector<std::uint32_t> node_of(text_count(dictionary.texts), no_group);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    node_of[tables[i]] = static_cast<std::uint32_t>(i + 1);
  }
  std::vector<Edge> edges = edges_of(dictionary, node_of);
  write_text(out,
             "graph kelvor {\n  graph [charset=\"UTF-8\", rankdir=LR];\n  node [shape=box];\n");
  for (std::size_t i = 0; i < tables.size(); ++i) {
    write_text(out, "  t" + std::to_string(i + 1) + " [label=\"" +
                        dot_label(dictionary.text(tables[i])) + "\"];\n");
  }
  for (std::size_t at = 0; at < edges.size();) {
    const Edge& edge = edges[at];
    std::string label;
    for (; at < edges.size() && edges[at].first == edge.first && edges[at].second == edge.second;
         ++at) {
      label += (label.empty() ? "" : "\\n") + dot_label(dictionary.text(edges[at].column));
    }
    write_text(out, "  t" + std::to_string(edge.first) + " -- t" + std::to_string(edge.second) +
                        " [label=\"" + label + "\"];\n");
  }
  write_text(out, "}\n");
}
