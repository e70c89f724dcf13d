// Tests of the name lists: their order, inserts and the table box.
#include "dictionary/name_list.h"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "dictionary/tables.h"
#include "testing/state_readers.h"

namespace {

// "NAME:K" for each entry, in list order.
std::vector<std::string> entries(NameList& list) {
  // Reading the list through list_for_each also sorts it: inserts still waiting behind the sorted
  // prefix are put in place first. That is why the list comes in as a non-const reference.
  std::vector<std::string> out;
  list_for_each(list, [&](const NameEntry& entry) {
    out.push_back(std::string(entry_name(entry)) + ":" + std::string(entry_key(entry)));
  });
  return out;
}

// Brings a name to exactly 8 characters, as the listings hold them: "COLUMN" gains two blanks, and
// a longer name would be cut.
std::string pad(std::string name) {
  name.resize(8, ' ');
  return name;
}

// compare_names promises only the sign of its result, so each result is reduced to -1, 0 or 1
// before it is compared.
TEST(NameOrder, FoldsLettersOnly) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"ABC", "abc", 0},
      {"abc", "ABD", -1},
      {"Zeta", "alpha", 1},
      {"A_", "AZ", 1},  // the underscore sorts after every letter
      {"A_", "Az", 1},
      {"A[", "AZ", 1},  // so do the other codes 91-96
      {"A`", "Az", 1},
      {"A{", "Az", 1},
      {"A ", "A0", -1},  // the blank sorts before digits and letters
      {"AB      ", "ABC     ", -1},
      {"AB", "ABC", -1},  // a name that ends first sorts first
      {"", "A", -1},
      {"\x80", "z", 1},  // codes above 127 after everything else
  };
  for (const Case& c : cases) {
    int result = compare_names(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    // The same pair the other way round must give the opposite sign, or sorting with this order
    // would not be consistent.
    EXPECT_EQ((compare_names(c.b, c.a) > 0) - (compare_names(c.b, c.a) < 0), -c.sign);
  }
}

TEST(NameOrder, FullNamesOfEveryByteValue) {
  // Every byte value orders by its code, but for a-z, which order as A-Z.
  auto reference = [](const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < 8; ++i) {
      // Works in int, apart from the fold under test: 'a' is 97 and becomes 65, while '`' (96) and
      // '{' (123) stay as they are.
      auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
      int x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
      if (x != y) {
        return x < y ? -1 : 1;
      }
    }
    return 0;
  };
  // A fixed seed makes every run try the same names, so a failure can be repeated.
  std::mt19937 random(99);
  // The length is given because the text holds a NUL, at which a plain literal would end. The
  // characters are mostly those on either side of the folded range and of the high bit.
  const std::string edges = std::string("@AZ[`az{\x7f\x80\xe1\xff\0 _", 15);
  for (int i = 0; i < 200000; ++i) {
    std::string a(8, ' '), b(8, ' ');
    for (std::size_t k = 0; k < 8; ++k) {
      a[k] = random() % 2 ? edges[random() % edges.size()] : static_cast<char>(random());
      // About two characters in three are copied from a, so many pairs share a beginning and are
      // decided further in. Two independent names would nearly always differ at once.
      b[k] = random() % 3 ? a[k] : edges[random() % edges.size()];
    }
    int result = compare_names(a, b);
    ASSERT_EQ((result > 0) - (result < 0), reference(a, b)) << a << " vs " << b;
  }
}

TEST(NameList, InsertPositions) {
  struct Insert {
    const char* name;
    const char* key;
  };
  struct Case {
    const char* what;
    std::vector<Insert> inserts;
    std::vector<std::string> expected;
  };
  // The keys tell equal names apart, so they show the order among equals. With A, M, m, M the last
  // three stand behind the head as 2, 3, 4; list_sort reverses them to 4, 3, 2, and the stable
  // sort keeps them so.
  const Case cases[] = {
      {"sorted", {{"B", "1"}, {"A", "2"}, {"C", "3"}}, {"A:2", "B:1", "C:3"}},
      {"before the head: old head second, key kept", {{"M", "m"}, {"D", "d"}}, {"D:d", "M:m"}},
      {"equal to head in another case goes right behind it",
       {{"ABC", "1"}, {"ZZZ", "2"}, {"abc", "3"}},
       {"ABC:1", "abc:3", "ZZZ:2"}},
      {"same name as head twice: newest right behind head",
       {{"X", "1"}, {"X", "2"}, {"X", "3"}},
       {"X:1", "X:3", "X:2"}},
      {"equal to a later entry goes in front of it",
       {{"A", "1"}, {"M", "2"}, {"m", "3"}, {"M", "4"}},
       {"A:1", "M:4", "m:3", "M:2"}},
      {"after every entry goes at the end",
       {{"A", "1"}, {"B", "2"}, {"C", "3"}},
       {"A:1", "B:2", "C:3"}},
      {"a head pushed back stays in front of its equals",
       {{"K", "1"}, {"k", "2"}, {"A", "3"}},
       {"A:3", "K:1", "k:2"}},
      {"underscore after letters", {{"A_B", "1"}, {"AZB", "2"}}, {"AZB:2", "A_B:1"}},
  };
  for (const Case& c : cases) {
    NameList list;
    // A new NameList has a head with an empty name, which does not count as the empty mark.
    // Without this call the first insert would go behind that head instead of replacing it.
    list_clear(list);
    for (const Insert& insert : c.inserts) {
      list_insert(list, insert.name, insert.key);
    }
    EXPECT_EQ(entries(list), c.expected) << c.what;
  }
}

TEST(NameList, InsertIntoEmptyMarkReplacesWholeList) {
  NameList list;
  list_clear(list);
  for (const char* name : {"C", "A", "B", "D"}) {
    list_insert(list, name, "k");
  }
  ASSERT_EQ(list_size(list), 4u);
  // This renames only the head; the three entries behind it stay until the next insert drops them.
  list_mark_empty(list);
  list_insert(list, "NEW", "n");
  EXPECT_EQ(entries(list), std::vector<std::string>{"NEW:n"});
}

TEST(NameList, ReleaseKeepsOnlyTheHead) {
  NameList list;
  list_clear(list);
  list_insert(list, "B", "1");
  // A sorts before B and takes over as head, which moves B behind it. B is then the entry that the
  // release drops.
  list_insert(list, "A", "2");
  list_release(list);
  EXPECT_EQ(entries(list), std::vector<std::string>{"A:2"});
}

// The list as a literal sorted singly linked list, to compare against on random inserts.
struct ReferenceList {
  std::list<std::pair<std::string, std::string>> entries;  // front is the head

  void insert(const std::string& name, const std::string& key) {
    if (entries.front().first == std::string(blank_name)) {
      entries.clear();
      entries.emplace_back(name, key);
      return;
    }
    // Only a strictly smaller name displaces the head; an equal one goes behind it.
    if (compare_names(entries.front().first, name) > 0) {
      entries.emplace_front(name, key);
      return;
    }
    auto previous = entries.begin();
    auto current = entries.begin();
    // Stops at the first entry that does not sort before the name, with previous on the entry in
    // front of it. When the head itself sorts equal, the loop does not run, and the new entry
    // lands right behind the head.
    while (current != entries.end() && compare_names(name, current->first) > 0) {
      previous = current++;
    }
    entries.emplace(std::next(previous), name, key);
  }
};

TEST(NameList, AgreesWithLinkedListOnRandomInserts) {
  std::mt19937 random(12345);
  // The names with NULs carry their lengths. "a" and "a" plus a NUL have the same order number, so
  // only name_size separates them.
  const std::string names[] = {"ab",
                               "AB",
                               "aB",
                               "Ab",
                               "a_",
                               "a ",
                               "A",
                               "b",
                               "B",
                               "\x90",
                               "zz",
                               "a",
                               {"a\0", 2},
                               {"A\0\0", 3},
                               {"\0", 1},
                               // the bytes around the letters, and the letters' codes plus 0x80
                               "`",
                               "{",
                               "@",
                               "[",
                               "\xe1",
                               "\xc1",
                               "\xfa",
                               "\x7f",
                               "a`z{",
                               "AZ@["};
  for (int round = 0; round < 200; ++round) {
    NameList list;
    list_clear(list);
    ReferenceList reference;
    reference.entries.emplace_back(std::string(blank_name), " ");
    int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      std::string name = names[random() % std::size(names)];
      // Keys run from 0 to 9 and start again, so entries of the same name can mostly be told
      // apart.
      std::string key(1, static_cast<char>('0' + i % 10));
      if (random() % 9 == 0) {
        list_mark_empty(list);
        // Only the name changes, as in list_mark_empty; the next insert then clears the reference
        // too.
        reference.entries.front().first = std::string(blank_name);
      }
      list_insert(list, name, key);
      reference.insert(name, key);
      // A walk leaves a sorted prefix, so later inserts must be merged into it and win ties
      // against it.
      if (random() % 5 == 0) {
        (void)entries(list);  // walking the list in between must not disturb the order
      }
    }
    std::vector<std::string> expected;
    for (const auto& [name, key] : reference.entries) {
      expected.push_back(name + ":" + key);
    }
    ASSERT_EQ(entries(list), expected) << "round " << round;
  }
}

TEST(NameList, ManyEqualNamesStayFast) {
  // A quadratic insert or walk would take minutes here.
  NameList list;
  list_clear(list);
  // All these names sort equal, so the first stays head and the rest are only appended. The single
  // walk below then sorts them all together.
  for (int i = 0; i < 300000; ++i) {
    list_insert(list, pad(i % 2 ? "COLUMN" : "column"), " ");
  }
  EXPECT_EQ(list_size(list), 300000u);
  std::size_t walked = 0;
  list_for_each(list, [&](const NameEntry&) { ++walked; });
  EXPECT_EQ(walked, 300000u);
}

std::string table_box_row(const Console& console, int row) {
  // Index 31 counts from 0, so the 16 cells are columns 32 to 47, borders included.
  return std::string(console_row(console, row).substr(31, 16));
}

TEST(TableBox, ShowsLastFourteenOfLongLists) {
  struct Case {
    int entries;
    int first_shown;
  };
  // With 20 entries the first one shown is 20 - 14 + 1 = 7.
  for (Case c : {Case{1, 1}, Case{14, 1}, Case{15, 2}, Case{16, 3}, Case{20, 7}}) {
    Console console;
    // Starts in high intensity, so that the change to 0x07 checked at the end can be seen.
    console.attribute = 0x0F;
    NameList list;
    list_clear(list);
    for (int i = 1; i <= c.entries; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "TABLE%03d", i);
      list_insert(list, name, i % 2 ? "K" : " ");
    }
    show_table_box(console, list);
    int shown = c.entries - c.first_shown + 1;
    for (int i = 0; i < shown; ++i) {
      int number = c.first_shown + i;
      char expected[32];
      // The row adds up to 16 cells: two borders, 3 for the number, 8 for the name, 1 for the key
      // and a blank on each side of it.
      std::snprintf(expected, sizeof expected,
                    "\xB3%-3d"
                    "TABLE%03d %s \xB3",
                    number, number, number % 2 ? "K" : " ");
      EXPECT_EQ(table_box_row(console, 5 + i), expected) << c.entries << " entries, row " << i;
    }
    EXPECT_EQ(table_box_row(console, 5 + shown),
              "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9")
        << c.entries;
    // The box shrinks with the list: with 14 entries the bottom border is on row 19, which leaves
    // only row 20 to be blank.
    for (int row = 6 + shown; row <= 20; ++row) {
      EXPECT_EQ(table_box_row(console, row), std::string(16, ' ')) << c.entries << " row " << row;
    }
    // Back to the whole screen, in low intensity from now on; nothing outside the box moved.
    EXPECT_EQ(console.left, 1);
    EXPECT_EQ(console.bottom, 25);
    EXPECT_EQ(console.attribute, 0x07);
    EXPECT_EQ(console_glyph(console, 31, 5), ' ');
    EXPECT_EQ(console_glyph(console, 48, 5), ' ');
  }
}

}  // namespace
