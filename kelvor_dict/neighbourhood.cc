// The graph keeps each pair of neighbour tables once, with its columns, and each table's links
// in its neighbours' name order: the nearest tables by name are then the first links, and a
// diagram is chosen by looking at a few links of a few tables, whatever the graph's size.
#include "kelvor_dict/neighbourhood.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <string>
#include <unordered_set>

#include "kelvor_dict/expression_words.h"
#include "kelvor_dict/record_groups.h"

namespace {

// A table holding a column: whether it carries a key marker, and whether that marker is U.
struct Holder {
  TableNode table;
  bool keyed, unique;
};

// One column shared by a pair of tables, by the column's number in the order the columns
// first stand, with the way it leads in the two bits below: sorted, these come out by pair,
// each pair's columns in that order. Twelve bytes, for there are millions.
struct PairColumn {
  TableNode first, second;
  std::uint32_t column_way;
  auto operator<=>(const PairColumn&) const = default;
};

constexpr std::uint32_t most_columns = 1u << 30;

std::vector<std::uint32_t> name_ranks(const Dictionary& dictionary,
                                      const std::vector<TextId>& names) {
  std::vector<std::string> folded(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    fold_case(dictionary.text(names[i]), folded[i]);
  }
  std::vector<TableNode> order(names.size());
  std::iota(order.begin(), order.end(), TableNode{0});
  std::sort(order.begin(), order.end(), [&](TableNode a, TableNode b) {
    if (folded[a] != folded[b]) {
      return folded[a] < folded[b];
    }
    return dictionary.text(names[a]) < dictionary.text(names[b]);
  });
  std::vector<std::uint32_t> rank(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    rank[order[i]] = static_cast<std::uint32_t>(i);
  }
  return rank;
}

// A table that holds a column twice holds it once, keyed when either record is.
void merge_holders(std::vector<Holder>& holders) {
  std::sort(holders.begin(), holders.end(),
            [](const Holder& a, const Holder& b) { return a.table < b.table; });
  std::size_t kept = 0;
  for (const Holder& holder : holders) {
    if (kept > 0 && holders[kept - 1].table == holder.table) {
      holders[kept - 1].keyed |= holder.keyed;
      holders[kept - 1].unique |= holder.unique;
    } else {
      holders[kept++] = holder;
    }
  }
  holders.resize(kept);
}

Way way_between(const Holder& first, const Holder& second) {
  if (first.unique != second.unique) {
    return first.unique ? Way::first_to_second : Way::second_to_first;
  }
  return Way::both;
}

// Every pair with a keyed table in it, from each keyed table: the work is the pairs made.
void add_pairs(std::uint32_t column, const std::vector<Holder>& holders,
               std::vector<PairColumn>& pairs) {
  for (std::size_t i = 0; i < holders.size(); ++i) {
    if (!holders[i].keyed) {
      continue;
    }
    for (std::size_t j = 0; j < holders.size(); ++j) {
      // A pair of keyed tables is made once, from the first of them.
      if (j == i || (holders[j].keyed && j < i)) {
        continue;
      }
      const Holder& first = holders[std::min(i, j)];
      const Holder& second = holders[std::max(i, j)];
      pairs.push_back({first.table, second.table,
                       column << 2 | static_cast<std::uint32_t>(way_between(first, second))});
    }
  }
}

std::uint64_t pairs_among(std::uint64_t tables, std::uint64_t keyed) {
  return keyed * (tables - keyed) + keyed * (keyed - 1) / 2;
}

// The pairs of all columns but the common ones, which are set aside in the graph.
std::vector<PairColumn> column_pairs(const Dictionary& dictionary, TableGraph& graph,
                                     std::vector<TextId>& columns,
                                     std::vector<std::pair<TableNode, std::uint32_t>>& holding) {
  std::vector<std::uint32_t> number_of(text_count(dictionary.texts), no_group);
  for (const ColumnTable& entry : dictionary.tables) {
    if (number_of[entry.column] == no_group) {
      number_of[entry.column] = static_cast<std::uint32_t>(columns.size());
      columns.push_back(entry.column);
    }
  }
  if (columns.size() >= most_columns) {
    throw std::bad_alloc();  // a column's number must leave room for its way
  }
  Groups records(dictionary.tables.size(), columns.size(),
                 [&](std::size_t i) { return number_of[dictionary.tables[i].column]; });
  std::vector<PairColumn> pairs;
  std::vector<Holder> holders;
  for (std::uint32_t column = 0; column < columns.size(); ++column) {
    holders.clear();
    for (std::uint32_t record : records.of(column)) {
      const ColumnTable& entry = dictionary.tables[record];
      std::string_view key = dictionary.text(entry.key);
      holders.push_back({graph.node_of[entry.table], !key.empty(), key == "U"});
    }
    merge_holders(holders);
    auto keyed = static_cast<std::uint32_t>(
        std::count_if(holders.begin(), holders.end(), [](const Holder& h) { return h.keyed; }));
    auto tables = static_cast<std::uint32_t>(holders.size());
    if (pairs_among(tables, keyed) > common_pair_limit(tables)) {
      auto number = static_cast<std::uint32_t>(graph.common.size());
      graph.common.push_back({columns[column], tables, keyed});
      for (const Holder& holder : holders) {
        holding.emplace_back(holder.table, number);
      }
    } else {
      add_pairs(column, holders, pairs);
    }
  }
  return pairs;
}

// The pairs in order: gathered by their first table by a counting sort, then each table's
// few sorted, where one sort of them all compares each pair some twenty times.
void sort_pairs(std::vector<PairColumn>& pairs, std::size_t tables) {
  std::vector<std::uint32_t> starts(tables + 1, 0);
  for (const PairColumn& pair : pairs) {
    ++starts[pair.first + 1];
  }
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  std::vector<PairColumn> sorted(pairs.size());
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (const PairColumn& pair : pairs) {
    sorted[next[pair.first]++] = pair;
  }
  for (std::size_t table = 0; table < tables; ++table) {
    std::sort(sorted.begin() + starts[table], sorted.begin() + starts[table + 1]);
  }
  pairs.swap(sorted);
}

void add_pair_columns(const std::vector<PairColumn>& pairs, const std::vector<TextId>& columns,
                      TableGraph& graph) {
  // Room for exactly what is kept: a vector grown by doubling holds up to twice as much.
  std::size_t distinct = 0;
  for (std::size_t at = 0; at < pairs.size(); ++at) {
    distinct += at == 0 || pairs[at - 1].first != pairs[at].first ||
                pairs[at - 1].second != pairs[at].second;
  }
  graph.shared.reserve(pairs.size());
  graph.pair_first.reserve(distinct);
  graph.pair_second.reserve(distinct);
  graph.pair_starts.reserve(distinct + 1);
  graph.pair_starts.push_back(0);
  for (std::size_t at = 0; at < pairs.size(); ++at) {
    const PairColumn& pair = pairs[at];
    if (at == 0 || pairs[at - 1].first != pair.first || pairs[at - 1].second != pair.second) {
      if (at > 0) {
        graph.pair_starts.push_back(static_cast<std::uint32_t>(graph.shared.size()));
      }
      graph.pair_first.push_back(pair.first);
      graph.pair_second.push_back(pair.second);
    }
    graph.shared.push_back({columns[pair.column_way >> 2], static_cast<Way>(pair.column_way & 3)});
  }
  if (!pairs.empty()) {
    graph.pair_starts.push_back(static_cast<std::uint32_t>(graph.shared.size()));
  }
}

void add_links(TableGraph& graph) {
  std::size_t tables = graph.names.size(), pairs = graph.pair_first.size();
  graph.link_starts.assign(tables + 1, 0);
  for (std::size_t p = 0; p < pairs; ++p) {
    ++graph.link_starts[graph.pair_first[p] + 1];
    ++graph.link_starts[graph.pair_second[p] + 1];
  }
  std::partial_sum(graph.link_starts.begin(), graph.link_starts.end(), graph.link_starts.begin());
  graph.links.resize(2 * pairs);
  std::vector<std::uint32_t> next(graph.link_starts.begin(), graph.link_starts.end() - 1);
  for (std::uint32_t p = 0; p < pairs; ++p) {
    graph.links[next[graph.pair_first[p]]++] = {graph.pair_second[p], p};
    graph.links[next[graph.pair_second[p]]++] = {graph.pair_first[p], p};
  }
  for (std::size_t a = 0; a < tables; ++a) {
    std::sort(graph.links.begin() + graph.link_starts[a],
              graph.links.begin() + graph.link_starts[a + 1], [&](const Link& x, const Link& y) {
                return graph.rank[x.neighbour] < graph.rank[y.neighbour];
              });
  }
}

void add_common_holders(std::vector<std::pair<TableNode, std::uint32_t>>& holding,
                        TableGraph& graph) {
  std::sort(holding.begin(), holding.end());
  graph.common_starts.assign(graph.names.size() + 1, 0);
  for (const auto& [table, number] : holding) {
    ++graph.common_starts[table + 1];
    graph.common_of.push_back(number);
  }
  std::partial_sum(graph.common_starts.begin(), graph.common_starts.end(),
                   graph.common_starts.begin());
}

}  // namespace

TableGraph table_graph(const Dictionary& dictionary) {
  TableGraph graph;
  graph.names = table_names(dictionary);
  graph.node_of.assign(text_count(dictionary.texts), no_table);
  for (std::size_t i = 0; i < graph.names.size(); ++i) {
    graph.node_of[graph.names[i]] = static_cast<TableNode>(i);
  }
  graph.rank = name_ranks(dictionary, graph.names);
  std::vector<TextId> columns;
  std::vector<std::pair<TableNode, std::uint32_t>> holding;
  std::vector<PairColumn> pairs = column_pairs(dictionary, graph, columns, holding);
  sort_pairs(pairs, graph.names.size());
  add_pair_columns(pairs, columns, graph);
  std::vector<PairColumn>().swap(pairs);  // before the links take as much again
  add_links(graph);
  add_common_holders(holding, graph);
  return graph;
}

TableNode find_table(const TableGraph& graph, const Dictionary& dictionary, std::string_view name) {
  TableNode found = no_table;
  for (TableNode node = 0; node < graph.names.size(); ++node) {
    std::string_view table = dictionary.text(graph.names[node]);
    if (table == name) {
      return node;
    }
    if (same_folded(table, name) && (found == no_table || graph.rank[node] < graph.rank[found])) {
      found = node;
    }
  }
  return found;
}

std::span<const Link> links_of(const TableGraph& graph, TableNode node) {
  return {graph.links.data() + graph.link_starts[node],
          graph.links.data() + graph.link_starts[node + 1]};
}

std::span<const SharedColumn> columns_of_pair(const TableGraph& graph, std::uint32_t pair) {
  return {graph.shared.data() + graph.pair_starts[pair],
          graph.shared.data() + graph.pair_starts[pair + 1]};
}

namespace {

// The first `wanted` tables of the next distance in name order, among the links of the
// tables of this one: the first `wanted` of each table's links not yet drawn hold them.
std::vector<TableNode> nearest_beyond(const TableGraph& graph, std::span<const TableNode> layer,
                                      const std::unordered_set<TableNode>& drawn,
                                      std::size_t wanted) {
  std::vector<TableNode> found;
  for (TableNode table : layer) {
    std::size_t taken = 0;
    for (const Link& link : links_of(graph, table)) {
      if (taken == wanted) {
        break;
      }
      if (!drawn.contains(link.neighbour)) {
        found.push_back(link.neighbour);
        ++taken;
      }
    }
  }
  std::sort(found.begin(), found.end(),
            [&](TableNode a, TableNode b) { return graph.rank[a] < graph.rank[b]; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (found.size() > wanted) {
    found.resize(wanted);
  }
  return found;
}

// The tables within the distance, the centre too, counted by following links until the
// budget is spent.
std::pair<std::uint64_t, bool> tables_within(const TableGraph& graph, TableNode centre,
                                             int distance, std::uint64_t budget) {
  if (distance == 1) {
    return {1 + links_of(graph, centre).size(), true};
  }
  std::unordered_set<TableNode> seen = {centre};
  std::vector<TableNode> layer = {centre}, next;
  for (int at = 0; at < distance && !layer.empty(); ++at) {
    next.clear();
    for (TableNode table : layer) {
      for (const Link& link : links_of(graph, table)) {
        if (budget == 0) {
          return {seen.size(), false};
        }
        --budget;
        if (seen.insert(link.neighbour).second) {
          next.push_back(link.neighbour);
        }
      }
    }
    std::swap(layer, next);
  }
  return {seen.size(), true};
}

// The find of a drawn table's pair with another, by the other's place in name order.
std::uint32_t pair_with(const TableGraph& graph, TableNode table, TableNode other) {
  std::span<const Link> links = links_of(graph, table);
  auto found = std::lower_bound(
      links.begin(), links.end(), graph.rank[other],
      [&](const Link& link, std::uint32_t rank) { return graph.rank[link.neighbour] < rank; });
  return found != links.end() && found->neighbour == other ? found->pair : UINT32_MAX;
}

// A pair's lines: its columns that lead both ways, from first to second, and back.
std::vector<DiagramEdge> lines_of(const TableGraph& graph, std::uint32_t pair, TableNode nearer) {
  TableNode first = graph.pair_first[pair], second = graph.pair_second[pair];
  TableNode farther = nearer == first ? second : first;
  DiagramEdge both{nearer, farther, false, {}}, forth{first, second, true, {}},
      back{second, first, true, {}};
  for (const SharedColumn& shared : columns_of_pair(graph, pair)) {
    DiagramEdge& line = shared.way == Way::both              ? both
                        : shared.way == Way::first_to_second ? forth
                                                             : back;
    line.columns.push_back(shared.column);
  }
  std::vector<DiagramEdge> lines;
  for (DiagramEdge* line : {&both, &forth, &back}) {
    if (!line->columns.empty()) {
      lines.push_back(std::move(*line));
    }
  }
  return lines;
}

// How many lines lines_of makes of the pair.
std::uint64_t ways_of(const TableGraph& graph, std::uint32_t pair) {
  bool ways[3] = {};
  for (const SharedColumn& shared : columns_of_pair(graph, pair)) {
    ways[static_cast<int>(shared.way)] = true;
  }
  return std::uint64_t{ways[0]} + ways[1] + ways[2];
}

struct DrawnPair {
  std::uint32_t nearer, farther;  // places among the drawn tables
  std::uint32_t pair;
};

std::vector<DrawnPair> drawn_pairs(const TableGraph& graph, const std::vector<TableNode>& tables) {
  std::vector<DrawnPair> pairs;
  for (std::uint32_t j = 1; j < tables.size(); ++j) {
    for (std::uint32_t i = 0; i < j; ++i) {
      std::uint32_t pair = pair_with(graph, tables[j], tables[i]);
      if (pair != UINT32_MAX) {
        pairs.push_back({i, j, pair});
      }
    }
  }
  return pairs;  // by the farther table, then the nearer: nearest first
}

// Each drawn table's first pair links it to a nearer one; when the lines run out, the tables
// that cannot be linked are left out with all after them.
void choose_edges(const TableGraph& graph, Neighbourhood& result, const DiagramLimits& limits) {
  std::vector<DrawnPair> pairs = drawn_pairs(graph, result.tables);
  std::vector<bool> used(pairs.size());
  std::vector<std::pair<std::size_t, DiagramEdge>> chosen;  // by the pair's place in `pairs`
  std::size_t at = 0;
  for (std::uint32_t table = 1; table < result.tables.size(); ++table) {
    // Pairs are by the farther table, then the nearer: the first with a nearer table is with
    // the nearest drawn. A table is drawn through a link with the distance before it.
    while (pairs[at].farther != table ||
           result.distances[pairs[at].nearer] >= result.distances[table]) {
      ++at;
    }
    std::vector<DiagramEdge> lines =
        lines_of(graph, pairs[at].pair, result.tables[pairs[at].nearer]);
    if (chosen.size() + lines.size() > limits.edges) {
      result.left_out.insert(result.left_out.begin(), result.tables.begin() + table,
                             result.tables.end());
      result.more_tables += result.tables.size() - table;
      result.tables.resize(table);
      result.distances.resize(table);
      break;
    }
    used[at] = true;
    for (DiagramEdge& line : lines) {
      chosen.emplace_back(at, std::move(line));
    }
  }
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (used[p] || pairs[p].farther >= result.tables.size()) {
      continue;
    }
    if (chosen.size() >= limits.edges) {
      result.more_edges += ways_of(graph, pairs[p].pair);  // counted without making them
      continue;
    }
    for (DiagramEdge& line : lines_of(graph, pairs[p].pair, result.tables[pairs[p].nearer])) {
      if (chosen.size() < limits.edges) {
        chosen.emplace_back(p, std::move(line));
      } else {
        ++result.more_edges;
      }
    }
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [place, line] : chosen) {
    result.edges.push_back(std::move(line));
  }
}

}  // namespace

Neighbourhood neighbourhood_of(const TableGraph& graph, TableNode centre, int distance,
                               const DiagramLimits& limits) {
  Neighbourhood result;
  result.centre = centre;
  result.distance = distance;
  result.tables = {centre};
  result.distances = {0};
  std::unordered_set<TableNode> drawn = {centre};
  std::size_t layer_start = 0;
  for (int at = 1; at <= distance; ++at) {
    std::size_t room =
        limits.tables > result.tables.size() ? limits.tables - result.tables.size() : 0;
    std::span<const TableNode> layer(result.tables.data() + layer_start,
                                     result.tables.size() - layer_start);
    std::vector<TableNode> next = nearest_beyond(graph, layer, drawn, room + limits.listed);
    layer_start = result.tables.size();
    for (TableNode table : next) {
      if (result.tables.size() < limits.tables) {
        result.tables.push_back(table);
        result.distances.push_back(at);
        drawn.insert(table);
      } else {
        result.left_out.push_back(table);
      }
    }
    if (!result.left_out.empty() || next.empty()) {
      break;  // a distance not drawn whole: the tables beyond are only counted
    }
  }
  auto [within, exact] = tables_within(graph, centre, distance, limits.count_budget);
  // A count stopped short may not reach the tables already found.
  result.more_tables = std::max<std::uint64_t>(
      within - std::min<std::uint64_t>(within, result.tables.size()), result.left_out.size());
  result.more_exact = exact;
  choose_edges(graph, result, limits);
  if (result.left_out.size() > limits.listed) {
    result.left_out.resize(limits.listed);
  }
  for (std::uint32_t i = graph.common_starts[centre]; i < graph.common_starts[centre + 1]; ++i) {
    result.common.push_back(graph.common[graph.common_of[i]]);
  }
  return result;
}
