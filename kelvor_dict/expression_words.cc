// Column names are gathered once per dictionary; every expression is then looked up word by
// word, so the cost grows with the text, never with the columns times the expressions.
#include "kelvor_dict/expression_words.h"

#include <algorithm>

void fold_case(std::string_view name, std::string& folded) {
  folded.assign(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

namespace {

char folded_byte(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void place(ColumnNames& names, std::uint32_t number) {
  std::size_t mask = names.slots.size() - 1;
  std::size_t at = folded_hash(column_name_at(names, number)) & mask;
  while (names.slots[at] != 0) {
    at = (at + 1) & mask;
  }
  names.slots[at] = number + 1;
}

// Keeps the table at most half full, so that a lookup ends after a slot or two.
void make_room(ColumnNames& names) {
  std::size_t count = names.starts.size() - 1;
  if (2 * (count + 1) <= names.slots.size()) {
    return;
  }
  names.slots.assign(std::max<std::size_t>(64, 2 * names.slots.size()), 0);
  for (std::uint32_t number = 0; number < count; ++number) {
    place(names, number);
  }
}

}  // namespace

std::uint64_t folded_hash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (char c : name) {
    hash = (hash ^ static_cast<unsigned char>(folded_byte(c))) * 1099511628211ULL;
  }
  return hash ^ (hash >> 29);
}

bool same_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return folded_byte(x) == folded_byte(y);
         });
}

std::string_view column_name_at(const ColumnNames& names, std::uint32_t number) {
  return std::string_view(names.text)
      .substr(names.starts[number], names.starts[number + 1] - names.starts[number]);
}

void add_column_name(ColumnNames& names, std::string_view name) {
  bool known = false;
  for_each_column_named(names, name,
                        [&](std::string_view other) { known = known || other == name; });
  if (known) {
    return;
  }
  make_room(names);
  names.text.append(name);
  names.starts.push_back(static_cast<std::uint32_t>(names.text.size()));
  place(names, static_cast<std::uint32_t>(names.starts.size() - 2));
}

void expression_uses(std::string_view expression, const ColumnNames& names,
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
