#include "dictionary/name_index.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "parallel/workers.h"

namespace {

constexpr std::size_t huge_page = 2 * 1024 * 1024;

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

// The free slot for `word`, or the slot that already holds it.
std::size_t find(const NameIndex& index, std::uint64_t word) {
  std::size_t mask = index.size - 1;
  std::size_t at = hash(word) & mask;
  while (index.slots[at] != 0 && index.slots[at] != word) {
    at = (at + 1) & mask;
  }
  return at;
}

// A large table sits on huge pages where the system has them: one lookup is then one miss in
// the caches instead of a miss in the page tables as well.
std::uint64_t* allocate_slots(std::size_t size) {
  std::size_t bytes = size * sizeof(std::uint64_t);
  void* memory = nullptr;
  if (bytes >= huge_page) {
    memory = std::aligned_alloc(huge_page, bytes);
    if (memory != nullptr) {
      madvise(memory, bytes, MADV_HUGEPAGE);
    }
  } else {
    memory = std::malloc(bytes);
  }
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  std::memset(memory, 0, bytes);
  return static_cast<std::uint64_t*>(memory);
}

void rebuild(NameIndex& index, std::size_t size) {
  std::unique_ptr<std::uint64_t[], NameIndex::FreeSlots> old(allocate_slots(size));
  std::size_t old_size = index.size;
  old.swap(index.slots);
  index.size = size;
  for (std::size_t i = 0; i < old_size; ++i) {
    if (old[i] != 0) {
      index.slots[find(index, old[i])] = old[i];
    }
  }
}

// Puts the word in its slot while other threads put theirs: a slot goes from free to a word
// once, by a compare-and-swap. True when the word was not there yet.
bool add_side_by_side(NameIndex& index, std::uint64_t word) {
  std::size_t mask = index.size - 1;
  for (std::size_t at = hash(word) & mask;; at = (at + 1) & mask) {
    std::atomic_ref<std::uint64_t> slot(index.slots[at]);
    std::uint64_t seen = slot.load(std::memory_order_relaxed);
    if (seen == 0 && slot.compare_exchange_strong(seen, word, std::memory_order_relaxed)) {
      return true;
    }
    if (seen == word) {
      return false;
    }
  }
}

}  // namespace

void NameIndex::FreeSlots::operator()(std::uint64_t* slots) const {
  std::free(slots);
}

void index_reserve(NameIndex& index, std::size_t count) {
  std::size_t size = index.size == 0 ? 16 : index.size;
  while (count * 2 > size) {
    size *= 2;
  }
  if (size != index.size) {
    rebuild(index, size);
  }
}

void index_prefetch(const NameIndex& index, std::string_view name) {
  if (index.size != 0 && name.size() == 8) {
    __builtin_prefetch(&index.slots[hash(word_of(name)) & (index.size - 1)]);
  }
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

void index_add_many(NameIndex& index, std::size_t count,
                    const std::function<std::string_view(std::size_t)>& name_at, Workers& workers) {
  index_reserve(index, index.count + count);
  std::size_t parts = workers_count(workers) + 1;
  std::vector<std::size_t> added(parts, 0);
  // The unusual names, kept apart in the index, are added afterwards by the caller alone.
  std::vector<std::vector<std::size_t>> unusual(parts);
  constexpr std::size_t ahead = 8;
  workers_run(workers, parts, [&](std::size_t part) {
    std::size_t from = count / parts * part;
    std::size_t to = part + 1 == parts ? count : count / parts * (part + 1);
    for (std::size_t i = from; i < to; ++i) {
      if (i + ahead < to) {
        index_prefetch(index, name_at(i + ahead));
      }
      std::string_view name = name_at(i);
      if (name.size() == 8 && word_of(name) != 0) {
        added[part] += add_side_by_side(index, word_of(name)) ? 1 : 0;
      } else {
        unusual[part].push_back(i);
      }
    }
  });
  workers_wait(workers);
  for (std::size_t part = 0; part < parts; ++part) {
    index.count += added[part];
    for (std::size_t i : unusual[part]) {
      index_add(index, name_at(i));
    }
  }
}

bool index_contains(const NameIndex& index, std::string_view name) {
  if (name.size() != 8) {
    return index.others.find(name) != index.others.end();
  }
  std::uint64_t word = word_of(name);
  if (word == 0) {
    return index.holds_zero;
  }
  return index.size != 0 && index.slots[find(index, word)] != 0;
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
