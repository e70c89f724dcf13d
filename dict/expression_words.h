// Which columns a computed column's expression names: the words of the expression (letters,
// digits, '_', '#', '%' and '$'; every byte of a character outside ASCII counts as a letter),
// outside strings in single or double quotes, equal to a column's name with the letter case of
// A-Z ignored.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A-Z and a-z alike: the name in capitals.
void fold_case(std::string_view name, std::string& folded);

// The words of an expression, in order, each as often as it stands there.
template <typename Visit>
void for_each_word(std::string_view expression, Visit&& visit);

// The names of a dictionary's columns, looked up with letter case ignored.
struct ColumnNames {
  std::unordered_map<std::string, std::string> first;  // by folded name, the first seen
  // Further names equal to a first one but in other letter case: rare, kept apart.
  std::unordered_multimap<std::string, std::string> others;
  std::string scratch;
};

void add_column_name(ColumnNames& names, std::string_view name);

// Every column name equal to the word (letter case ignored), each once.
template <typename Visit>
void for_each_column_named(ColumnNames& names, std::string_view word, Visit&& visit);

// The columns the expression names, each once, in the order they first stand there.
void expression_uses(std::string_view expression, ColumnNames& names,
                     std::vector<std::string_view>& used);

inline bool word_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '#' || c == '%' || c == '$' || c >= 0x80;
}

template <typename Visit>
void for_each_word(std::string_view expression, Visit&& visit) {
  std::size_t at = 0, size = expression.size();
  while (at < size) {
    auto c = static_cast<unsigned char>(expression[at]);
    if (c == '\'' || c == '"') {
      std::size_t close = expression.find(static_cast<char>(c), at + 1);
      at = close == std::string_view::npos ? size : close + 1;
    } else if (word_byte(c)) {
      std::size_t begin = at;
      while (at < size && word_byte(static_cast<unsigned char>(expression[at]))) {
        ++at;
      }
      visit(expression.substr(begin, at - begin));
    } else {
      ++at;
    }
  }
}

template <typename Visit>
void for_each_column_named(ColumnNames& names, std::string_view word, Visit&& visit) {
  fold_case(word, names.scratch);
  auto found = names.first.find(names.scratch);
  if (found == names.first.end()) {
    return;
  }
  visit(std::string_view(found->second));
  if (!names.others.empty()) {
    auto [begin, end] = names.others.equal_range(names.scratch);
    for (auto other = begin; other != end; ++other) {
      visit(std::string_view(other->second));
    }
  }
}
