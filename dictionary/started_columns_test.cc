// Tests of the column names: exact lookups, the blank name of a listing without columns, names
// joined from parts, and lookups from several threads at once.
#include "dictionary/started_columns.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

ColumnName name_of_text(std::string_view text) {
  ColumnName name;
  name.fill(' ');
  text.copy(name.data(), name.size());
  return name;
}

TEST(StartedColumns, KnownIsExact) {
  StartedColumns names;
  names_build_index(names);
  EXPECT_TRUE(names_known(names, blank_name)) << "no column yet: the blank name";
  EXPECT_FALSE(names_known(names, "CUSTID  "));
  names_clear(names);
  for (const char* name : {"CUSTID  ", "ORDERNO ", "QTY     "}) {
    names_add(names, name_of_text(name));
  }
  names_build_index(names);
  struct Case {
    std::string name;
    bool known;
  };
  const Case cases[] = {
      {"CUSTID  ", true},         {"ORDERNO ", true}, {"QTY     ", true},
      {"custid  ", false},        {"CUSTID", false},  {"CUSTID \n", false},
      {"CUSTID   ", false},       {"", false},        {std::string(8, '\0'), false},
      {blank_name.data(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_known(names, c.name), c.known) << '"' << c.name << '"';
  }
}

TEST(StartedColumns, ManyEqualNamesStayFast) {
  // A quadratic insert or lookup would take minutes here.
  StartedColumns names;
  for (int i = 0; i < 300000; ++i) {
    names_add(names, name_of_text(i % 2 ? "COLUMN" : "column"));
  }
  names_build_index(names);
  int found = 0;
  for (int i = 0; i < 300000; ++i) {
    found += names_known(names, "Column  ") ? 1 : 0;
  }
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(names_known(names, "column  "));
  EXPECT_EQ(names.names.size(), 300000u);
}

// Once the index is built, many names are looked up by several threads at once, as the parts
// of a usage pass do: each finds exactly what one thread finds, names of NUL characters and
// lookups of other lengths included, also among names that parts were joined into, before and
// after the index was built.
TEST(StartedColumns, LookupsSideBySideFindWhatOneThreadFinds) {
  std::mt19937 random(99);
  auto random_text = [&](std::size_t size) {
    std::string text(size, ' ');
    for (char& c : text) {
      c = static_cast<char>("aAbB \x00_\x9a"[random() % 8]);
    }
    return text;
  };
  std::vector<std::string> added;
  StartedColumns one, joined, part, late;
  for (int i = 0; i < 250000; ++i) {
    added.push_back(random_text(8));
    names_add(one, name_of_text(added.back()));
    names_add(i < 200000 ? joined : part, name_of_text(added.back()));
  }
  for (int i = 0; i < 1000; ++i) {
    added.push_back(random_text(8));
    names_add(one, name_of_text(added.back()));
    names_add(late, name_of_text(added.back()));
  }
  names_add_all(joined, part);
  names_build_index(joined);
  names_add_all(joined, late);
  std::vector<std::string> asked;
  for (int i = 0; i < 100000; ++i) {
    asked.push_back(i % 2 ? added[random() % added.size()] : random_text(random() % 50 ? 8 : 7));
  }
  names_build_index(one);
  const std::set<std::string> added_set(added.begin(), added.end());
  std::vector<char> expected;
  for (const std::string& name : asked) {
    bool known = names_known(one, name);
    expected.push_back(known ? 1 : 0);
    ASSERT_EQ(known, added_set.count(name) == 1);
  }
  std::vector<char> found(asked.size() * 3);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < asked.size(); ++i) {
        names_prefetch(joined, asked[i]);
        found[t * asked.size() + i] = names_known(joined, asked[i]) ? 1 : 0;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    ASSERT_EQ(found[i], expected[i % asked.size()]) << i;
  }
}

}  // namespace
