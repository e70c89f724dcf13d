// Column names are gathered once per dictionary; every expression is then looked up word by
// word, so the cost grows with the text, never with the columns times the expressions.
#include "dict/expression_words.h"

#include <algorithm>

void fold_case(std::string_view name, std::string& folded) {
  folded.assign(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

void add_column_name(ColumnNames& names, std::string_view name) {
  fold_case(name, names.scratch);
  auto [found, added] = names.first.try_emplace(names.scratch, name);
  if (added || found->second == name) {
    return;
  }
  auto [begin, end] = names.others.equal_range(names.scratch);
  if (std::none_of(begin, end, [&](const auto& other) { return other.second == name; })) {
    names.others.emplace(names.scratch, name);
  }
}

void expression_uses(std::string_view expression, ColumnNames& names,
                     std::vector<std::string_view>& used) {
  used.clear();
  for_each_word(expression, [&](std::string_view word) {
    for_each_column_named(names, word, [&](std::string_view name) {
      if (std::find(used.begin(), used.end(), name) == used.end()) {
        used.push_back(name);
      }
    });
  });
}
