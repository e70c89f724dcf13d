// Nodes are named t1, t2, ... in the order the tables first stand in the table records, and
// carry the table's name as their label: a name is never read by Graphviz as anything else.
#include "dict/dot_graph.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

namespace {

constexpr std::uint32_t none = UINT32_MAX;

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
// stand, gathered by a counting sort over the columns' numbers.
struct ColumnRecords {
  std::vector<TextId> columns;        // by number: the column's name
  std::vector<std::uint32_t> starts;  // column c's records are records[starts[c], starts[c+1])
  std::vector<std::uint32_t> records;
};

ColumnRecords column_records(const Dictionary& dictionary) {
  ColumnRecords gathered;
  std::vector<std::uint32_t> number_of(text_count(dictionary.texts), none);
  std::vector<std::uint32_t> column_of;
  column_of.reserve(dictionary.tables.size());
  for (const ColumnTable& entry : dictionary.tables) {
    if (number_of[entry.column] == none) {
      number_of[entry.column] = static_cast<std::uint32_t>(gathered.columns.size());
      gathered.columns.push_back(entry.column);
    }
    column_of.push_back(number_of[entry.column]);
  }
  gathered.starts.assign(gathered.columns.size() + 1, 0);
  for (std::uint32_t column : column_of) {
    ++gathered.starts[column + 1];
  }
  for (std::size_t c = 0; c < gathered.columns.size(); ++c) {
    gathered.starts[c + 1] += gathered.starts[c];
  }
  gathered.records.resize(column_of.size());
  std::vector<std::uint32_t> next(gathered.starts.begin(), gathered.starts.end() - 1);
  for (std::size_t record = 0; record < column_of.size(); ++record) {
    gathered.records[next[column_of[record]]++] = static_cast<std::uint32_t>(record);
  }
  return gathered;
}

std::vector<Edge> edges_of(const Dictionary& dictionary,
                           const std::vector<std::uint32_t>& node_of) {
  ColumnRecords gathered = column_records(dictionary);
  std::vector<Edge> edges;
  std::vector<Placed> placed;
  for (std::uint32_t column = 0; column < gathered.columns.size(); ++column) {
    placed.clear();
    for (std::uint32_t i = gathered.starts[column]; i < gathered.starts[column + 1]; ++i) {
      const ColumnTable& entry = dictionary.tables[gathered.records[i]];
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
  std::vector<std::uint32_t> node_of(text_count(dictionary.texts), none);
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
