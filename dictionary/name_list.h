// Sorted lists of fixed-width names: the tables of the column being read. Names are kept exactly as
// the listings hold them (normally 8 characters, blank-padded, never trimmed); only the order folds
// the letters a-z to A-Z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "records/listing_fields.h"

struct NameEntry {
  // The name's place in name order (see compare_names): its letters folded, as one big-endian
  // number with 0 for the bytes it lacks. Entries sort by it, and on a tie by name_size, for
  // then the longer name only adds NUL bytes to the shorter.
  std::uint64_t order = 0;
  char name[8]{};
  std::uint8_t name_size = 0;
  char key[1]{};
  std::uint8_t key_size = 0;
};

inline std::string_view entry_name(const NameEntry& entry) {
  return {entry.name, entry.name_size};
}
inline std::string_view entry_key(const NameEntry& entry) {
  return {entry.key, entry.key_size};
}

// The list holds its first entry, the head, by value. The entries behind the head stand in
// `rest`: a prefix of `sorted` entries in list order, then entries in the order they were
// inserted, put in their place when the list is next walked. A head named 8 blanks marks
// the list empty.
struct NameList {
  NameEntry head;
  std::vector<NameEntry> rest;
  std::size_t sorted = 0;
};

// Name order: character by character after folding a-z to A-Z, lower codes first, a name
// that ends first sorting first. Returns <0, 0 or >0.
int compare_names(std::string_view a, std::string_view b);

// Head named 8 blanks with the key " " and nothing behind it.
void list_clear(NameList& list);
// Head named 8 blanks; key and entries behind it are left as they are, so the next insert
// replaces the head and drops them.
void list_mark_empty(NameList& list);

// Puts a copy of name (at most 8 characters) and key (at most 1) at its sorted place: in
// front of the entries that sort equal to it, except behind the head when the head sorts
// equal. Into an empty list it goes as the head, and whatever stood behind the old head goes.
void list_insert(NameList& list, std::string_view name, std::string_view key);

// The entries in list order, head first.
template <typename Visit>
void list_for_each(NameList& list, Visit&& visit);

// Releases every entry behind the head; the head stays as it is.
void list_release(NameList& list);

// Puts the entries behind the head in list order.
void list_sort(NameList& list);

template <typename Visit>
void list_for_each(NameList& list, Visit&& visit) {
  list_sort(list);
  visit(std::as_const(list.head));
  for (const NameEntry& entry : list.rest) {
    visit(entry);
  }
}
