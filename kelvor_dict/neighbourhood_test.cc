// The table graph and the choice of a table's neighbours, on dictionaries of a few table
// records made here: which tables are neighbours, which way a line leads, what the limits
// leave out and how a column in very many tables is set aside.
#include "kelvor_dict/neighbourhood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct Record {
  std::string column, table, key;
};

Dictionary dictionary_of(const std::vector<Record>& records) {
  Dictionary dictionary;
  for (const Record& record : records) {
    dictionary.tables.push_back({intern(dictionary.texts, record.column),
                                 intern(dictionary.texts, record.table),
                                 intern(dictionary.texts, record.key)});
  }
  return dictionary;
}

std::string names(const Dictionary& dictionary, const TableGraph& graph,
                  const std::vector<TableNode>& tables) {
  std::string text;
  for (TableNode table : tables) {
    text += (text.empty() ? "" : " ") + std::string(dictionary.text(graph.names[table]));
  }
  return text;
}

// "A->B X" for a line led by a U column, "A--B X,Y" for one that leads both ways.
std::string lines(const Dictionary& dictionary, const TableGraph& graph,
                  const Neighbourhood& neighbourhood) {
  std::string text;
  for (const DiagramEdge& edge : neighbourhood.edges) {
    text += (text.empty() ? "" : "; ") + std::string(dictionary.text(graph.names[edge.from])) +
            (edge.directed ? "->" : "--") + std::string(dictionary.text(graph.names[edge.to])) +
            " ";
    for (std::size_t i = 0; i < edge.columns.size(); ++i) {
      text += (i ? "," : "") + std::string(dictionary.text(edge.columns[i]));
    }
  }
  return text;
}

// A chain: ORDERS holds ORDNO as U and ITEM holds it plainly; ITEM and PART share a keyed
// PARTNO; PART and STOCK share a keyed BIN; NOTE is shared by all, keyed in none; both SHOP
// and ORDERS mark SHOPNO U.
const std::vector<Record> chain = {
    {"ORDNO", "ORDERS", "U"}, {"ORDNO", "ITEM", ""},   {"PARTNO", "ITEM", "K"},
    {"PARTNO", "PART", ""},   {"BIN", "PART", "K"},    {"BIN", "STOCK", "K"},
    {"NOTE", "ORDERS", ""},   {"NOTE", "ITEM", ""},    {"NOTE", "PART", ""},
    {"NOTE", "STOCK", ""},    {"SHOPNO", "SHOP", "U"}, {"SHOPNO", "ORDERS", "U"},
    {"QTY", "ITEM", "K"},     {"QTY", "ITEM", ""},     {"ORDNO", "ITEM", "K"},
};

TEST(Neighbourhood, ChosenByDistanceThenName) {
  Dictionary dictionary = dictionary_of(chain);
  TableGraph graph = table_graph(dictionary);
  TableNode item = find_table(graph, dictionary, "item");
  ASSERT_NE(item, no_table);
  struct Case {
    TableNode centre;
    int distance;
    const char* tables;
    const char* lines;
  };
  TableNode orders = find_table(graph, dictionary, "Orders");
  for (const Case& c : {
           Case{item, 1, "ITEM ORDERS PART", "ORDERS->ITEM ORDNO; ITEM--PART PARTNO"},
           Case{item, 2, "ITEM ORDERS PART SHOP STOCK",
                "ORDERS->ITEM ORDNO; ITEM--PART PARTNO; ORDERS--SHOP SHOPNO; PART--STOCK BIN"},
           Case{orders, 1, "ORDERS ITEM SHOP", "ORDERS->ITEM ORDNO; ORDERS--SHOP SHOPNO"},
           Case{orders, 0, "ORDERS", ""},
       }) {
    Neighbourhood around = neighbourhood_of(graph, c.centre, c.distance);
    EXPECT_EQ(names(dictionary, graph, around.tables), c.tables) << c.distance;
    EXPECT_EQ(lines(dictionary, graph, around), c.lines) << c.distance;
    EXPECT_EQ(around.more_tables, 0u);
    EXPECT_TRUE(around.left_out.empty());
  }
  EXPECT_EQ(find_table(graph, dictionary, "ORDER"), no_table);
}

// A line of each way between one pair: U in the first, U in the second, keyed in both.
TEST(Neighbourhood, OnePairLinesByWay) {
  Dictionary dictionary = dictionary_of({
      {"A", "ONE", "U"},
      {"A", "TWO", "K"},
      {"B", "ONE", ""},
      {"B", "TWO", "U"},
      {"C", "ONE", "K"},
      {"C", "TWO", "K"},
      {"D", "TWO", "U"},
      {"D", "ONE", "K"},
  });
  TableGraph graph = table_graph(dictionary);
  Neighbourhood around = neighbourhood_of(graph, find_table(graph, dictionary, "TWO"), 1);
  EXPECT_EQ(lines(dictionary, graph, around), "TWO--ONE C; ONE->TWO A; TWO->ONE B,D");
}

// A U column in one table and 50 others: the nearest by name are drawn, the next listed.
TEST(Neighbourhood, LimitsLeaveTablesOutAndCountThem) {
  std::vector<Record> records = {{"ID", "HUB", "U"}, {"ID", "A", "K"}};
  for (int i = 50; i > 0; --i) {
    records.push_back({"ID", "N" + std::to_string(100 + i), ""});
  }
  records.push_back({"OTHER", "N101", "K"});
  records.push_back({"OTHER", "FAR", ""});
  Dictionary dictionary = dictionary_of(records);
  TableGraph graph = table_graph(dictionary);
  DiagramLimits limits;
  limits.tables = 4;
  limits.listed = 3;
  TableNode hub = find_table(graph, dictionary, "HUB");
  Neighbourhood around = neighbourhood_of(graph, hub, 1, limits);
  EXPECT_EQ(names(dictionary, graph, around.tables), "HUB A N101 N102");
  EXPECT_EQ(names(dictionary, graph, around.left_out), "N103 N104 N105");
  EXPECT_EQ(around.more_tables, 48u);  // N103 to N150
  EXPECT_TRUE(around.more_exact);
  // A and the N tables share ID keyed in A: lines among the drawn tables too.
  EXPECT_EQ(lines(dictionary, graph, around),
            "HUB->A ID; HUB->N101 ID; A--N101 ID; HUB->N102 ID; A--N102 ID");

  around = neighbourhood_of(graph, hub, 2, limits);
  EXPECT_EQ(around.more_tables, 49u);  // FAR too
  limits.count_budget = 10;
  around = neighbourhood_of(graph, hub, 2, limits);
  EXPECT_FALSE(around.more_exact);
  EXPECT_GE(around.more_tables, limits.listed);

  limits = {};
  limits.edges = 3;
  around = neighbourhood_of(graph, hub, 1, limits);
  // Each drawn table is linked to the centre first; the rest of the lines are counted.
  EXPECT_EQ(names(dictionary, graph, around.tables), "HUB A N101 N102");
  EXPECT_EQ(lines(dictionary, graph, around), "HUB->A ID; HUB->N101 ID; HUB->N102 ID");
  EXPECT_EQ(around.more_edges, 2u);
  EXPECT_EQ(around.more_tables, 48u);
}

// A column keyed in every one of 100 tables would make 4,950 pairs: it joins none, and each
// of its tables' diagrams names it.
TEST(Neighbourhood, CommonColumnJoinsNothing) {
  std::vector<Record> records;
  for (int i = 0; i < 100; ++i) {
    records.push_back({"STAMP", "T" + std::to_string(i), "K"});
  }
  records.push_back({"REF", "T1", "U"});
  records.push_back({"REF", "T2", ""});
  Dictionary dictionary = dictionary_of(records);
  TableGraph graph = table_graph(dictionary);
  ASSERT_EQ(graph.common.size(), 1u);
  EXPECT_EQ(dictionary.text(graph.common[0].column), "STAMP");
  EXPECT_EQ(graph.common[0].tables, 100u);
  EXPECT_EQ(graph.common[0].keyed, 100u);
  EXPECT_EQ(graph.pair_first.size(), 1u);
  Neighbourhood around = neighbourhood_of(graph, find_table(graph, dictionary, "T2"), 1);
  EXPECT_EQ(names(dictionary, graph, around.tables), "T2 T1");
  ASSERT_EQ(around.common.size(), 1u);
  EXPECT_EQ(dictionary.text(around.common[0].column), "STAMP");
}

// Keyed in one table and held by a thousand others: a relation, drawn from that table.
TEST(Neighbourhood, KeyedInOneOfManyIsNoCommonColumn) {
  std::vector<Record> records = {{"CUSTID", "CUSTOMER", "U"}};
  for (int i = 0; i < 1000; ++i) {
    records.push_back({"CUSTID", "T" + std::to_string(i), ""});
  }
  Dictionary dictionary = dictionary_of(records);
  TableGraph graph = table_graph(dictionary);
  EXPECT_TRUE(graph.common.empty());
  EXPECT_EQ(graph.pair_first.size(), 1000u);
  Neighbourhood around = neighbourhood_of(graph, find_table(graph, dictionary, "T500"), 1);
  EXPECT_EQ(names(dictionary, graph, around.tables), "T500 CUSTOMER");
  EXPECT_EQ(lines(dictionary, graph, around), "CUSTOMER->T500 CUSTID");
}

// Small random dictionaries against a plain search of the records: the tables drawn are the
// nearest by name, within the limits, each linked to a nearer one; what is left out is counted
// exactly and named in order; every line between the drawn tables is drawn or counted.
TEST(Neighbourhood, AgreesWithAPlainSearch) {
  std::mt19937 random(17);
  for (int round = 0; round < 200; ++round) {
    int tables = 2 + static_cast<int>(random() % 12), columns = 1 + static_cast<int>(random() % 10);
    std::vector<Record> records;
    for (int i = 0; i < tables * 2; ++i) {
      const char* keys[] = {"", "", "K", "U"};
      records.push_back({"C" + std::to_string(random() % columns),
                         "T" + std::to_string(random() % tables), keys[random() % 4]});
    }
    Dictionary dictionary = dictionary_of(records);
    TableGraph graph = table_graph(dictionary);
    // Each pair of tables sharing a column keyed in at least one: the ways its columns lead.
    std::map<std::pair<TableNode, TableNode>, std::set<int>> ways;
    std::map<std::pair<TextId, TableNode>, std::pair<bool, bool>> held;  // (keyed, unique)
    for (const ColumnTable& entry : dictionary.tables) {
      auto& [keyed, unique] = held[{entry.column, graph.node_of[entry.table]}];
      keyed |= !dictionary.text(entry.key).empty();
      unique |= dictionary.text(entry.key) == "U";
    }
    for (const auto& [a, a_keys] : held) {
      for (const auto& [b, b_keys] : held) {
        if (a.first == b.first && a.second < b.second && (a_keys.first || b_keys.first)) {
          int way = a_keys.second == b_keys.second ? 0 : a_keys.second ? 1 : 2;
          ways[{a.second, b.second}].insert(way);
        }
      }
    }
    auto neighbours = [&](TableNode x, TableNode y) { return ways.contains(std::minmax(x, y)); };
    DiagramLimits limits;
    limits.tables = 1 + static_cast<std::uint32_t>(random() % 6);
    limits.edges = static_cast<std::uint32_t>(random() % 8);
    limits.listed = static_cast<std::uint32_t>(random() % 4);
    for (TableNode centre = 0; centre < graph.names.size(); ++centre) {
      for (int distance = 1; distance <= 3; ++distance) {
        // Breadth first from the centre, each distance in name order.
        std::vector<TableNode> order = {centre};
        std::vector<int> away(graph.names.size(), -1);
        away[centre] = 0;
        for (std::size_t at = 0; at < order.size(); ++at) {
          std::vector<TableNode> next;
          for (TableNode other = 0; other < graph.names.size(); ++other) {
            if (away[other] < 0 && neighbours(order[at], other) && away[order[at]] < distance) {
              away[other] = away[order[at]] + 1;
              order.push_back(other);
            }
          }
        }
        std::stable_sort(order.begin(), order.end(), [&](TableNode x, TableNode y) {
          return away[x] != away[y] ? away[x] < away[y] : graph.rank[x] < graph.rank[y];
        });
        Neighbourhood around = neighbourhood_of(graph, centre, distance, limits);
        std::string where = "round " + std::to_string(round) + " table " + std::to_string(centre) +
                            " distance " + std::to_string(distance);
        ASSERT_LE(around.tables.size(), limits.tables) << where;
        ASSERT_LE(around.edges.size(), limits.edges) << where;
        ASSERT_LE(around.left_out.size(), limits.listed) << where;
        ASSERT_TRUE(std::equal(around.tables.begin(), around.tables.end(), order.begin())) << where;
        ASSERT_TRUE(std::equal(around.left_out.begin(), around.left_out.end(),
                               order.begin() + static_cast<long>(around.tables.size())))
            << where;
        EXPECT_EQ(around.more_tables, order.size() - around.tables.size()) << where;
        for (std::size_t i = 0; i < around.tables.size(); ++i) {
          EXPECT_EQ(around.distances[i], away[around.tables[i]]) << where;
        }
        std::size_t lines = 0;
        for (std::size_t i = 0; i < around.tables.size(); ++i) {
          for (std::size_t j = i + 1; j < around.tables.size(); ++j) {
            auto found = ways.find(std::minmax(around.tables[i], around.tables[j]));
            lines += found == ways.end() ? 0 : found->second.size();
          }
        }
        EXPECT_EQ(around.edges.size() + around.more_edges, lines) << where;
        for (std::size_t i = 1; i < around.tables.size(); ++i) {
          bool linked = std::any_of(around.edges.begin(), around.edges.end(), [&](const auto& e) {
            TableNode other = e.from == around.tables[i] ? e.to : e.from;
            return (e.from == around.tables[i] || e.to == around.tables[i]) &&
                   away[other] < away[around.tables[i]];
          });
          EXPECT_TRUE(linked) << where << ": " << around.tables[i]
                              << " is linked to no nearer table";
        }
      }
    }
  }
}

}  // namespace
