// A table's diagram as SVG, in both layouts: read back as XML by python3's parser, with the
// names shown as themselves, the neighbours linked, and nothing before <svg> for a page;
// several threads drawing at once.
#include "kelvor_dict/table_diagram.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/required_tools.h"
#include "testing/run_program.h"

namespace {

using namespace std::string_literals;

Dictionary sample_dictionary() {
  RunDir dir;
  for (const auto& [name, bytes] : sample_outputs()) {
    put_file(dir, name, bytes);
  }
  return load_dictionary(paths_in(dir.path, {}));
}

// The texts and links of an SVG document as python3's XML parser reads them, one a line:
// "text NAME" for every text (a tspan's each) and "link ADDRESS" for every link; or the
// parser's complaint.
std::string read_as_xml(const std::string& svg) {
  RunDir dir;
  put_file(dir, "d.svg", svg);
  ChildCommand command;
  command.program = "python3";
  command.argv = {"python3", "-c", R"(
import sys, xml.etree.ElementTree as tree
for element in tree.parse(sys.argv[1]).iter():
    name = element.tag.split('}')[-1]
    if name in ('text', 'tspan') and element.text:
        print('text', element.text)
    link = element.get('href')
    if link is not None:
        print('link', link)
)",
                  dir.path + "/d.svg"};
  ChildRun run = run_child(command, std::chrono::seconds(60));
  if (run.spawn_error != 0) {
    return "python3 cannot be started";
  }
  return run.status == 0 ? run.out : "not XML: " + run.err;
}

std::string link_of(const Dictionary& dictionary, const TableGraph& graph, TableNode table) {
  return "table-" + std::string(dictionary.text(graph.names[table])) + ".html?a=1&b=2";
}

TEST(TableDiagram, SvgOfBothLayoutsReadsAsXml) {
  if (!require_tool("python3")) {
    return;
  }
  Dictionary dictionary = sample_dictionary();
  TableGraph graph = table_graph(dictionary);
  Graphviz graphviz;
  Neighbourhood around = neighbourhood_of(graph, find_table(graph, dictionary, "CUSTOMER"), 1);
  for (DiagramLayout layout : {DiagramLayout::ring, DiagramLayout::graphviz}) {
    SvgOptions options;
    options.layout = layout;
    options.link_of_table = [&](TableNode table) { return link_of(dictionary, graph, table); };
    std::string svg = table_diagram_svg(graphviz, dictionary, graph, around, options);
    EXPECT_TRUE(svg.starts_with("<svg")) << svg.substr(0, 200);
    std::string read = read_as_xml(svg);
    for (const char* table : {"CUSTOMER", "INVOICE", "ORDERS", "PAYMENT", "SUPPLIER"}) {
      EXPECT_NE(read.find("text "s + table + "\n"), std::string::npos) << table << "\n" << read;
    }
    for (const char* table : {"INVOICE", "ORDERS", "PAYMENT", "SUPPLIER"}) {
      EXPECT_NE(read.find("link table-"s + table + ".html?a=1&b=2\n"), std::string::npos)
          << table << "\n"
          << read;
    }
    EXPECT_EQ(read.find("link table-CUSTOMER"), std::string::npos) << read;
    EXPECT_NE(read.find("text ORDERNO\n"), std::string::npos) << read;

    options.standalone = true;
    svg = table_diagram_svg(graphviz, dictionary, graph, around, options);
    EXPECT_TRUE(
        svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<svg"));
    EXPECT_EQ(read_as_xml(svg), read);
  }
}

// The fastest layout is the ring for a table and its neighbours, Graphviz's for more.
TEST(TableDiagram, FastestLayoutByDistance) {
  Dictionary dictionary = sample_dictionary();
  TableGraph graph = table_graph(dictionary);
  Graphviz graphviz;
  TableNode customer = find_table(graph, dictionary, "CUSTOMER");
  std::string near =
      table_diagram_svg(graphviz, dictionary, graph, neighbourhood_of(graph, customer, 1));
  std::string far =
      table_diagram_svg(graphviz, dictionary, graph, neighbourhood_of(graph, customer, 2));
  EXPECT_EQ(near.find("<!--"), std::string::npos);  // Graphviz names each node in a comment
  EXPECT_NE(far.find("<!-- t1 -->"), std::string::npos);
  EXPECT_NE(far.find(">EMPLOYEE</text>"), std::string::npos);
}

// Names that hold markup, quotes and control characters are text in both layouts, the
// control characters as the characters that stand for them.
TEST(TableDiagram, HostileNamesStayText) {
  if (!require_tool("python3")) {
    return;
  }
  Dictionary dictionary;
  const std::string centre = "<b>&\"'", other = "]]>--\x01\x1F\x7F", column = "</svg>\x1B\\N";
  for (const auto& [table, key] : {std::pair{centre, "U"}, std::pair{other, ""}}) {
    dictionary.tables.push_back({intern(dictionary.texts, column), intern(dictionary.texts, table),
                                 intern(dictionary.texts, key)});
  }
  TableGraph graph = table_graph(dictionary);
  Graphviz graphviz;
  Neighbourhood around = neighbourhood_of(graph, 0, 1);
  for (DiagramLayout layout : {DiagramLayout::ring, DiagramLayout::graphviz}) {
    SvgOptions options;
    options.layout = layout;
    options.link_of_table = [](TableNode) { return "a\"b<c>&d"s; };
    std::string read = read_as_xml(table_diagram_svg(graphviz, dictionary, graph, around, options));
    EXPECT_NE(read.find("text <b>&\"'\n"), std::string::npos) << read;
    EXPECT_NE(read.find("text ]]>--\u2401\u241F\u2421\n"), std::string::npos) << read;
    EXPECT_NE(read.find("text </svg>\u241B\\N\n"), std::string::npos)
        << read;  // not \N's node name
    EXPECT_NE(read.find("link a\"b<c>&d\n"), std::string::npos) << read;
  }
}

// Graphviz keeps state in globals: threads drawing at once take turns (ThreadSanitizer runs
// this in .ci/threads.sh).
TEST(TableDiagram, ThreadsDrawAtOnce) {
  Dictionary dictionary = sample_dictionary();
  TableGraph graph = table_graph(dictionary);
  Graphviz graphviz;
  std::vector<std::string> first(graph.names.size());
  for (TableNode table = 0; table < graph.names.size(); ++table) {
    first[table] =
        table_diagram_svg(graphviz, dictionary, graph, neighbourhood_of(graph, table, 2));
  }
  std::vector<std::vector<std::string>> drawn(4, std::vector<std::string>(graph.names.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < drawn.size(); ++t) {
    threads.emplace_back([&, t] {
      Graphviz own;  // a context of each thread's own, or the one shared: both take turns
      for (TableNode table = 0; table < graph.names.size(); ++table) {
        drawn[t][table] = table_diagram_svg(t % 2 ? own : graphviz, dictionary, graph,
                                            neighbourhood_of(graph, table, 1 + table % 2));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t t = 0; t < drawn.size(); ++t) {
    for (TableNode table = 1; table < graph.names.size(); table += 2) {
      EXPECT_EQ(drawn[t][table], first[table]) << t << " " << table;
    }
  }
}

}  // namespace
