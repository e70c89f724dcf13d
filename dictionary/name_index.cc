// The name index: an open-addressing table of 8-byte names, and a set for the others.
#include "dictionary/name_index.h"

#include <cstdlib>
#include <cstring>

#include "files/huge_pages.h"

namespace {

std::uint64_t word_of(std::string_view name) {
  std::uint64_t word;
  std::memcpy(&word, name.data(), 8);
  return word;
}

std::size_t hash(std::uint64_t word) {
  // splitmix64's finaliser: names that differ in one character land far apart.
  word = (word ^ (word >> 30)) * 0xbf58476d1ce4e5b9ULL;
  word = (word ^ (word >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::size_t>(word ^ (word >> 31));
}

// The free slot for `word`, or the slot that already holds it, searching from `at`, the slot of
// its hash.
std::size_t find_from(const NameIndex& index, std::uint64_t word, std::size_t at) {
  std::size_t mask = index.size - 1;
  while (index.slots[at] != 0 && index.slots[at] != word) {
    at = (at + 1) & mask;
  }
  return at;
}

std::size_t find(const NameIndex& index, std::uint64_t word) {
  return find_from(index, word, hash(word) & (index.size - 1));
}

void rebuild(NameIndex& index, std::size_t size) {
  // A large table on huge pages: one lookup is then one miss in the caches instead of a miss in
  // the page tables as well.
  HugePages<std::uint64_t> old = huge_pages_of<std::uint64_t>(size, true);
  std::size_t old_size = index.size;
  old.swap(index.slots);
  index.size = size;
  for (std::size_t i = 0; i < old_size; ++i) {
    if (old[i] != 0) {
      index.slots[find(index, old[i])] = old[i];
    }
  }
}

}  // namespace

void index_reserve(NameIndex& index, std::size_t count) {
  std::size_t size = index.size == 0 ? 16 : index.size;
  while (count * 2 > size) {
    size *= 2;
  }
  if (size != index.size) {
    rebuild(index, size);
  }
}

std::size_t index_prefetch(const NameIndex& index, std::string_view name) {
  if (index.size == 0 || name.size() != 8) {
    return 0;
  }
  std::size_t start = hash(word_of(name)) & (index.size - 1);
  __builtin_prefetch(&index.slots[start]);
  return start;
}

void index_add(NameIndex& index, std::string_view name) {
  if (name.size() != 8) {
    index.others.emplace(name);
    return;
  }
  std::uint64_t word = word_of(name);
  if (word == 0) {
    index.holds_zero = true;
    return;
  }
  if ((index.count + 1) * 2 > index.size) {
    index_reserve(index, index.count + 1);
  }
  std::size_t at = find(index, word);
  if (index.slots[at] == 0) {
    index.slots[at] = word;
    ++index.count;
  }
}

bool index_contains_at(const NameIndex& index, std::string_view name, std::size_t start) {
  if (name.size() != 8) {
    return index.others.find(name) != index.others.end();
  }
  std::uint64_t word = word_of(name);
  if (word == 0) {
    return index.holds_zero;
  }
  return index.size != 0 && index.slots[find_from(index, word, start)] != 0;
}

bool index_contains(const NameIndex& index, std::string_view name) {
  std::size_t start =
      name.size() == 8 && index.size != 0 ? hash(word_of(name)) & (index.size - 1) : 0;
  return index_contains_at(index, name, start);
}

void index_clear(NameIndex& index) {
  // Keep a small table for the next column; give a large one back.
  if (index.size > 1024) {
    index.slots.reset();
    index.size = 0;
  } else if (index.size != 0) {
    std::memset(index.slots.get(), 0, index.size * sizeof(std::uint64_t));
  }
  index.count = 0;
  index.holds_zero = false;
  index.others.clear();
}
