// Which columns a computed column's expression names: the words of the expression (letters,
// digits, '_', '#', '%' and '$'; every byte of a character outside ASCII counts as a letter),
// outside strings in single or double quotes, equal to a column's name with the letter case of
// A-Z ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A-Z and a-z alike: the name in capitals.
void fold_case(std::string_view name, std::string& folded);

// The words of an expression, in order, each as often as it stands there.
template <typename Visit>
void for_each_word(std::string_view expression, Visit&& visit);

// The names of a dictionary's columns, each once, looked up with letter case ignored: the
// names side by side in one string and an open-addressing table of their numbers, a few bytes
// a name, for a dictionary may hold millions.
struct ColumnNames {
  std::string text;                         // every name, one after the other
  std::vector<std::uint32_t> starts = {0};  // name i is text[starts[i], starts[i + 1])
  std::vector<std::uint32_t> slots;  // name number + 1 at the slot of its folded hash; 0: none
};

void add_column_name(ColumnNames& names, std::string_view name);

// Every column name equal to the word (letter case ignored), each once.
template <typename Visit>
void for_each_column_named(const ColumnNames& names, std::string_view word, Visit&& visit);

// The columns the expression names, each once, in the order they first stand there.
void expression_uses(std::string_view expression, const ColumnNames& names,
                     std::vector<std::string_view>& used);

// The hash of a name with A-Z and a-z alike.
std::uint64_t folded_hash(std::string_view name);
bool same_folded(std::string_view a, std::string_view b);
std::string_view column_name_at(const ColumnNames& names, std::uint32_t number);

template <typename Visit>
void for_each_column_named(const ColumnNames& names, std::string_view word, Visit&& visit) {
  if (names.slots.empty()) {
    return;
  }
  std::size_t mask = names.slots.size() - 1;
  for (std::size_t at = folded_hash(word) & mask; names.slots[at] != 0; at = (at + 1) & mask) {
    std::string_view name = column_name_at(names, names.slots[at] - 1);
    if (same_folded(name, word)) {
      visit(name);
    }
  }
}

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
