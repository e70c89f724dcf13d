// The columns an expression names: words outside quoted strings, letter case ignored.
#include "kelvor_dict/expression_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests the word splitter through words_of and the column lookup through expression_uses, each on
// a table of expressions with the exact list expected, so that order and repeats count as well.
std::vector<std::string> words_of(std::string_view expression) {
  std::vector<std::string> words;
  for_each_word(expression, [&](std::string_view word) { words.emplace_back(word); });
  return words;
}

TEST(ExpressionWords, WordsOutsideStrings) {
  struct Case {
    std::string expression;
    std::vector<std::string> words;
  };
  // A doubled quote has no rule of its own: 'it''s' is skipped as two touching strings, 'it' and
  // 's', which leaves Y.
  const Case cases[] = {
      {"(QTY * UNITPRIC)", {"QTY", "UNITPRIC"}},
      {"(IFLT(ONHAND,REORDER,REORDER*2-ONHAND,0))",
       {"IFLT", "ONHAND", "REORDER", "REORDER", "2", "ONHAND", "0"}},
      {"A_1#%$+B", {"A_1#%$", "B"}},
      {"'QTY' + \"PRICE\" + X", {"X"}},
      {"'it''s' Y", {"Y"}},
      {"\"unended QTY", {}},
      {"'a\"b' C \"d'e\" F", {"C", "F"}},
      {".NOW-HIREDATE", {"NOW", "HIREDATE"}},
      {"pr\xC3\xA9s + \x82t\xE9", {"pr\xC3\xA9s", "\x82t\xE9"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(words_of(c.expression), c.words) << c.expression;
  }
}

TEST(ExpressionWords, ColumnsNamedOnceEachInOrder) {
  ColumnNames names;
  // The second QTY is dropped because its bytes match the first; Price and PRICE differ in bytes,
  // so both stay and the word price finds both.
  for (const char* name : {"QTY", "Price", "PRICE", "ONHAND", "QTY", "A-B"}) {
    add_column_name(names, name);
  }
  struct Case {
    std::string expression;
    std::vector<std::string_view> used;
  };
  // A-B is a column here, yet '-' ends a word, so only A and B are looked up.
  const Case cases[] = {
      {"qty * price + QTY", {"QTY", "Price", "PRICE"}},
      {"'QTY' + ONHAND", {"ONHAND"}},
      {"A-B", {}},
      {"QTYX + XQTY", {}},
  };
  std::vector<std::string_view> used;
  for (const Case& c : cases) {
    expression_uses(c.expression, names, used);
    EXPECT_EQ(used, c.used) << c.expression;
  }
}

}  // namespace
