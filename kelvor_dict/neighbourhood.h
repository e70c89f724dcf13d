// The tables as a graph, built once a run, and the choice of a table's neighbours for its
// diagram. Two tables are neighbours when they share a column carrying a key marker in at
// least one of them, as in the whole diagram; a column marked U in one of them and not in the
// other leads from the U table to the other, every other such column joins them both ways.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kelvor_dict/dictionary_model.h"

// A table's number in the graph: tables are numbered from 0 in the order they first stand in
// the table records.
using TableNode = std::uint32_t;
constexpr TableNode no_table = UINT32_MAX;

// How a shared column leads between the pair (first, second) of a link, first < second.
enum class Way : std::uint8_t { both, first_to_second, second_to_first };

struct SharedColumn {
  TextId column;
  Way way;
};

// A column shared by so many tables, keyed in so many of them, that its pairs of tables would
// grow as the square of its tables: it joins no tables, and diagrams say it is left out.
struct CommonColumn {
  TextId column;
  std::uint32_t tables, keyed;
};

// A neighbour of a table: the neighbour and the number of their pair.
struct Link {
  TableNode neighbour;
  std::uint32_t pair;
};

struct TableGraph {
  std::vector<TextId> names;               // by node: the table's name
  std::vector<TableNode> node_of;          // by text number: the table of that name, or no_table
  std::vector<std::uint32_t> rank;         // by node: its place in name order
  std::vector<std::uint32_t> link_starts;  // node a's links: links[link_starts[a], ...[a + 1])
  std::vector<Link> links;                 // each node's in its neighbours' name order
  std::vector<TableNode> pair_first, pair_second;  // by pair, first < second
  std::vector<std::uint32_t> pair_starts;    // pair p's columns: shared[pair_starts[p], ...[p + 1])
  std::vector<SharedColumn> shared;          // each pair's in the order the columns first stand
  std::vector<CommonColumn> common;          // in the order the columns first stand
  std::vector<std::uint32_t> common_starts;  // node a's common columns, as numbers into common:
  std::vector<std::uint32_t> common_of;      // common_of[common_starts[a], ...[a + 1])
};

// A column whose pairs of tables would exceed this, for the number of tables holding it, is
// common: a column keyed in one table and held by any number of others is not, one keyed in
// all of a hundred tables is.
constexpr std::uint64_t common_pair_limit(std::uint64_t tables) {
  return 8 * tables + 256;
}

// One pass over the table records and a sort of the pairs: linear in the pairs, which the
// common columns keep within 8 a table record and 256 a column.
TableGraph table_graph(const Dictionary& dictionary);

// The table of exactly this name, or else of this name with the letter case of A-Z ignored
// (the first in name order when several are), or no_table.
TableNode find_table(const TableGraph& graph, const Dictionary& dictionary, std::string_view name);

std::span<const Link> links_of(const TableGraph& graph, TableNode node);
std::span<const SharedColumn> columns_of_pair(const TableGraph& graph, std::uint32_t pair);

struct DiagramLimits {
  std::uint32_t tables = 40;  // the centre table among them
  std::uint32_t edges = 80;   // lines drawn: a pair's columns by the way they lead
  std::uint32_t listed = 40;  // tables named beside the diagram among those left out
  // Links followed to count the tables left out at a distance beyond the first; past it the
  // count is where it stopped ("at least").
  std::uint64_t count_budget = 100'000;
};

// One line of a diagram: from one table to another (or between them, both ways), with the
// columns that so lead.
struct DiagramEdge {
  TableNode from, to;
  bool directed;
  std::vector<TextId> columns;
};

struct Neighbourhood {
  TableNode centre = no_table;
  int distance = 1;
  std::vector<TableNode> tables;     // drawn: the centre first, then nearest first, by name
  std::vector<int> distances;        // of each drawn table
  std::vector<DiagramEdge> edges;    // nearest first; each drawn table's first links it
  std::vector<TableNode> left_out;   // the first tables not drawn, nearest first, by name
  std::uint64_t more_tables = 0;     // within the distance and not drawn
  bool more_exact = true;            // false: counting stopped; there are at least that many
  std::uint64_t more_edges = 0;      // lines between drawn tables that are not drawn
  std::vector<CommonColumn> common;  // the centre's common columns, which join nothing
};

// The centre and its neighbours up to the distance, nearest first and by name within a
// distance, as many as the limits allow. Its cost grows with the limits, never with the
// number of tables (counting beyond the first distance stops at the budget).
Neighbourhood neighbourhood_of(const TableGraph& graph, TableNode centre, int distance,
                               const DiagramLimits& limits = {});
