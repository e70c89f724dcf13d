// Sorted lists of fixed-width names: the names of all columns, and the tables of the column
// being read. Names are kept exactly as the listings hold them (normally 8 characters,
// blank-padded, never trimmed); only the order folds the letters a-z to A-Z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "dictionary/name_index.h"
#include "records/listing_fields.h"

struct alignas(8) NameEntry {
  char name[8]{};
  std::uint8_t name_size = 0;
  char key[1]{};
  std::uint8_t key_size = 0;
};

std::string_view entry_name(const NameEntry& entry);
std::string_view entry_key(const NameEntry& entry);

// The list holds its first entry, the head, by value. The entries behind the head stand in
// `rest`: a prefix of `sorted` entries in list order, then entries in the order they were
// inserted, put in their place when the list is next walked. A head named 8 blanks marks
// the list empty.
struct NameList {
  NameEntry head;
  std::vector<NameEntry> rest;
  std::size_t sorted = 0;
  // The exact names behind the head, built at the first lookup and kept from then on: a
  // list that is never looked up in never pays for it.
  NameIndex index;
  bool indexed = false;
};

// Name order: character by character after folding a-z to A-Z, lower codes first, a name
// that ends first sorting first. Returns <0, 0 or >0.
int compare_names(std::string_view a, std::string_view b);

// Head named 8 blanks with the key " " and nothing behind it.
void list_clear(NameList& list);
// As list_clear, but the storage of the entries stays for the list's next use, however
// large: for a list filled and cleared over and over.
void list_clear_for_reuse(NameList& list);
// Head named 8 blanks; key and entries behind it are left as they are, so the next insert
// replaces the head and drops them.
void list_mark_empty(NameList& list);

// Puts a copy of name (at most 8 characters) and key (at most 1) at its sorted place: in
// front of the entries that sort equal to it, except behind the head when the head sorts
// equal. Into an empty list it goes as the head, and whatever stood behind the old head goes.
void list_insert(NameList& list, std::string_view name, std::string_view key);

// Inserts every entry of `from`, whose head must not be the empty mark. The entries behind
// its head sort at or after it, so they all go behind the list's head, in one copy. Among
// entries that sort equal (names that differ in letter case only) the order may differ from
// inserting them one by one: for lists that are only looked up in.
void list_insert_all(NameList& list, const NameList& from);

// 1 when an entry holds exactly `name` (letter case and blanks included), else 0.
int list_contains(NameList& list, std::string_view name);

// Builds the index of the names now; from then on list_contains and list_prefetch only read
// the list, and several threads may look up in it at once.
void list_build_index(NameList& list);

// Makes a coming list_contains of `name` faster: lookups asked for ahead overlap their waits
// on memory.
void list_prefetch(NameList& list, std::string_view name);

// The entries in list order, head first.
template <typename Visit>
void list_for_each(NameList& list, Visit&& visit);

// Makes `to` hold the entries of `from`, in the same order; `to` is never looked up in.
void list_copy(NameList& to, const NameList& from);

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
