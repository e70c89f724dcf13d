// A set of exact names of at most 8 characters, for membership tests in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "files/huge_pages.h"

struct NameIndex {
  // Names of 8 characters, the usual ones, as 8-byte words in an open-addressing table that
  // is a power of two in size and at most half full; the word 0 marks a free slot, so the
  // name of 8 NUL characters is kept apart, as are names of other lengths.
  HugePages<std::uint64_t> slots;
  std::size_t size = 0;
  std::size_t count = 0;
  bool holds_zero = false;
  std::set<std::string, std::less<>> others;
};

void index_add(NameIndex& index, std::string_view name);
bool index_contains(const NameIndex& index, std::string_view name);
void index_clear(NameIndex& index);
// Makes room for `count` names in all, so that adding them does not grow the table.
void index_reserve(NameIndex& index, std::size_t count);
// Asks for the memory that a later add or lookup of `name` will read: lookups of a large
// index wait on memory, and several waits overlap when asked for ahead. Returns where in the
// table the lookup starts, for index_contains_at, which then does not hash the name again.
std::size_t index_prefetch(const NameIndex& index, std::string_view name);
// index_contains for the start that index_prefetch gave for `name`, the index unchanged since.
bool index_contains_at(const NameIndex& index, std::string_view name, std::size_t start);
