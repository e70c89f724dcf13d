// A set of exact names of at most 8 characters, for membership tests in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct NameIndex {
  struct Slot {
    std::uint64_t bytes = 0;
    std::uint32_t size_plus_one = 0;  // 0: the slot is free
  };
  std::vector<Slot> slots;  // open addressing, a power of two in size, at most half full
  std::size_t count = 0;
};

void index_add(NameIndex& index, std::string_view name);
bool index_contains(const NameIndex& index, std::string_view name);
void index_clear(NameIndex& index);
// Makes room for `count` names in all, so that adding them does not grow the table.
void index_reserve(NameIndex& index, std::size_t count);
// Asks for the memory that a later add or lookup of `name` will read: lookups of a large
// index wait on memory, and several waits overlap when asked for ahead.
void index_prefetch(const NameIndex& index, std::string_view name);
