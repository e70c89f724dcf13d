// The time a table's diagram takes, laid out in a ring here and by Graphviz: reads the load
// files of a directory, makes the tables' graph once, then draws the diagram of every table
// (or of as many as asked, spread over all), as a page of the site would hold it.
//
// usage: diagram_times DIR [--distance N] [--tables N] [--graphviz-tables N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelvor_dict/table_diagram.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Sizes {
  double tables = 0, edges = 0;
  std::size_t largest = 0;
};

// The diagrams of the tables, drawn with the layout: the mean time of one, in microseconds.
double time_diagrams(Graphviz& graphviz, const Dictionary& dictionary, const TableGraph& graph,
                     const std::vector<TableNode>& tables, int distance, DiagramLayout layout,
                     Sizes& sizes, std::size_t& bytes) {
  SvgOptions options;
  options.layout = layout;
  options.link_of_table = [](TableNode table) { return "t" + std::to_string(table) + ".html"; };
  Clock::time_point start = Clock::now();
  for (TableNode table : tables) {
    Neighbourhood around = neighbourhood_of(graph, table, distance);
    sizes.tables += double(around.tables.size());
    sizes.edges += double(around.edges.size());
    sizes.largest = std::max(sizes.largest, around.tables.size());
    bytes += table_diagram_svg(graphviz, dictionary, graph, around, options).size();
  }
  return seconds_since(start) * 1e6 / double(std::max<std::size_t>(tables.size(), 1));
}

std::vector<TableNode> spread(std::size_t all, std::size_t wanted) {
  std::vector<TableNode> tables;
  std::size_t step = std::max<std::size_t>(1, all / std::max<std::size_t>(wanted, 1));
  for (std::size_t t = 0; t < all && tables.size() < wanted; t += step) {
    tables.push_back(static_cast<TableNode>(t));
  }
  return tables;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: diagram_times DIR [--distance N] [--tables N] "
                 "[--graphviz-tables N]\n");
    return 2;
  }
  int distance = 1;
  std::size_t ring_tables = SIZE_MAX, graphviz_tables = 300;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    long value = std::atol(argv[i + 1]);
    if (option == "--distance") {
      distance = static_cast<int>(value);
    } else if (option == "--tables") {
      ring_tables = static_cast<std::size_t>(value);
    } else if (option == "--graphviz-tables") {
      graphviz_tables = static_cast<std::size_t>(value);
    }
  }
  Clock::time_point start = Clock::now();
  Dictionary dictionary = load_dictionary(paths_in(argv[1], {}));
  double load = seconds_since(start);
  start = Clock::now();
  TableGraph graph = table_graph(dictionary);
  double made = seconds_since(start);
  std::printf(
      "%zu tables, %zu pairs of neighbours, %zu common columns; loaded in %.2f s, "
      "graph made in %.2f s\n",
      graph.names.size(), graph.pair_first.size(), graph.common.size(), load, made);
  Graphviz graphviz;
  struct Run {
    const char* name;
    DiagramLayout layout;
    std::size_t tables;
  };
  for (const Run& run : {Run{"ring", DiagramLayout::ring, ring_tables},
                         Run{"graphviz", DiagramLayout::graphviz, graphviz_tables},
                         Run{"fastest", DiagramLayout::fastest, ring_tables}}) {
    std::vector<TableNode> tables = spread(graph.names.size(), run.tables);
    Sizes sizes;
    std::size_t bytes = 0;
    double each =
        time_diagrams(graphviz, dictionary, graph, tables, distance, run.layout, sizes, bytes);
    double count = double(std::max<std::size_t>(tables.size(), 1));
    std::printf(
        "%-8s distance %d: %zu diagrams, %.1f us each (%.1f tables, %.1f edges on "
        "average, at most %zu tables), %.0f bytes of SVG each\n",
        run.name, distance, tables.size(), each, sizes.tables / count, sizes.edges / count,
        sizes.largest, double(bytes) / count);
  }
}
