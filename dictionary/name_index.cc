#include "dictionary/name_index.h"

#include <algorithm>
#include <cstring>

namespace {

NameIndex::Slot slot_of(std::string_view name) {
  NameIndex::Slot slot;
  std::memcpy(&slot.bytes, name.data(), name.size());
  slot.size_plus_one = static_cast<std::uint32_t>(name.size()) + 1;
  return slot;
}

std::size_t hash(const NameIndex::Slot& slot) {
  // splitmix64's finaliser: names that differ in one character land far apart.
  std::uint64_t x = slot.bytes ^ (static_cast<std::uint64_t>(slot.size_plus_one) << 59);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::size_t>(x ^ (x >> 31));
}

bool same(const NameIndex::Slot& a, const NameIndex::Slot& b) {
  return a.bytes == b.bytes && a.size_plus_one == b.size_plus_one;
}

// The free slot for `slot`, or the slot that already holds it.
std::size_t find(const std::vector<NameIndex::Slot>& slots, const NameIndex::Slot& slot) {
  std::size_t mask = slots.size() - 1;
  std::size_t at = hash(slot) & mask;
  while (slots[at].size_plus_one != 0 && !same(slots[at], slot)) {
    at = (at + 1) & mask;
  }
  return at;
}

void rebuild(NameIndex& index, std::size_t size) {
  std::vector<NameIndex::Slot> old;
  old.swap(index.slots);
  index.slots.assign(size, NameIndex::Slot{});
  for (const NameIndex::Slot& slot : old) {
    if (slot.size_plus_one != 0) {
      index.slots[find(index.slots, slot)] = slot;
    }
  }
}

}  // namespace

void index_reserve(NameIndex& index, std::size_t count) {
  std::size_t size = index.slots.empty() ? 16 : index.slots.size();
  while (count * 2 > size) {
    size *= 2;
  }
  if (size != index.slots.size()) {
    rebuild(index, size);
  }
}

void index_prefetch(const NameIndex& index, std::string_view name) {
  if (!index.slots.empty()) {
    __builtin_prefetch(&index.slots[hash(slot_of(name)) & (index.slots.size() - 1)]);
  }
}

void index_add(NameIndex& index, std::string_view name) {
  if ((index.count + 1) * 2 > index.slots.size()) {
    index_reserve(index, index.count + 1);
  }
  NameIndex::Slot slot = slot_of(name);
  std::size_t at = find(index.slots, slot);
  if (index.slots[at].size_plus_one == 0) {
    index.slots[at] = slot;
    ++index.count;
  }
}

bool index_contains(const NameIndex& index, std::string_view name) {
  if (index.count == 0) {
    return false;
  }
  return index.slots[find(index.slots, slot_of(name))].size_plus_one != 0;
}

void index_clear(NameIndex& index) {
  // Keep a small table's storage for the next column; give a large one back.
  if (index.slots.size() > 1024) {
    std::vector<NameIndex::Slot>().swap(index.slots);
  } else {
    std::fill(index.slots.begin(), index.slots.end(), NameIndex::Slot{});
  }
  index.count = 0;
}
