// The name lists: sorted inserts and their order.
#include "dictionary/name_list.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

unsigned char fold(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

// The bytes of a name (at most 8) as a word, 0 for those it lacks, each a-z folded to A-Z all
// at once: a byte whose low 7 bits lie from 'a' to 'z' and whose high bit is clear loses 0x20.
// The first byte is the highest of the number returned.
std::uint64_t order_of(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  std::uint64_t low_bits = word & ~highs;
  std::uint64_t from_a = low_bits + (0x80 - 'a') * ones;
  std::uint64_t past_z = low_bits + (0x80 - 'z' - 1) * ones;
  std::uint64_t lower = from_a & ~past_z & ~word & highs;
  word -= lower >> 2;
  if constexpr (std::endian::native == std::endian::little) {
    word = __builtin_bswap64(word);
  }
  return word;
}

static_assert(sizeof NameEntry{}.key == 1, "a key is one character or none");

void set_entry(NameEntry& entry, std::string_view name, std::string_view key) {
  name = name.substr(0, sizeof entry.name);
  std::uint64_t word = 0;
  if (name.size() == sizeof entry.name) {
    std::memcpy(&word, name.data(), sizeof word);  // the usual name, in one move
  } else {
    std::memcpy(&word, name.data(), name.size());
  }
  std::memcpy(entry.name, &word, sizeof entry.name);
  entry.name_size = static_cast<std::uint8_t>(name.size());
  entry.order = order_of(word);
  entry.key_size = key.empty() ? 0 : 1;
  if (!key.empty()) {
    entry.key[0] = key[0];
  }
}

NameEntry make_entry(std::string_view name, std::string_view key) {
  NameEntry entry;
  set_entry(entry, name, key);
  return entry;
}

bool sorts_before(const NameEntry& a, const NameEntry& b) {
  return a.order < b.order || (a.order == b.order && a.name_size < b.name_size);
}

bool marks_empty(const NameEntry& head) {
  std::uint64_t blanks, name;
  std::memcpy(&blanks, blank_name.data(), 8);
  std::memcpy(&name, head.name, 8);
  return head.name_size == 8 && name == blanks;
}

}  // namespace

int compare_names(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    unsigned char x = fold(a[i]);
    unsigned char y = fold(b[i]);
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void list_clear(NameList& list) {
  list_release(list);
  set_entry(list.head, blank_name, " ");
}

void list_mark_empty(NameList& list) {
  set_entry(list.head, blank_name, entry_key(list.head));
}

void list_release(NameList& list) {
  list.rest.clear();
  list.sorted = 0;
  // A list that once held very many entries gives their storage back.
  if (list.rest.capacity() > 4096) {
    std::vector<NameEntry>().swap(list.rest);
  }
}

void list_insert(NameList& list, std::string_view name, std::string_view key) {
  if (marks_empty(list.head)) {
    list_release(list);
    set_entry(list.head, name, key);
    return;
  }
  NameEntry entry = make_entry(name, key);
  if (sorts_before(entry, list.head)) {
    // The old head becomes the second entry: in front of everything behind it, as the
    // newest entry of its name always is.
    list.rest.push_back(list.head);
    list.head = entry;
    return;
  }
  list.rest.push_back(entry);
}

void list_sort(NameList& list) {
  auto begin = list.rest.begin();
  auto end = list.rest.end();
  auto unsorted = begin + static_cast<std::ptrdiff_t>(list.sorted);
  if (unsorted == end) {
    return;
  }
  // A new entry goes in front of the entries that sort equal to it, so among equal names
  // the newest comes first: reverse the insertion order, then sort stably.
  std::reverse(unsorted, end);
  if (end - unsorted <= 16) {
    // A column's few tables: an insertion sort, stable and without a buffer to allocate.
    for (auto next = unsorted + 1; next < end; ++next) {
      NameEntry entry = *next;
      auto at = next;
      for (; at > unsorted && sorts_before(entry, *(at - 1)); --at) {
        *at = *(at - 1);
      }
      *at = entry;
    }
  } else {
    std::stable_sort(unsorted, end, sorts_before);
  }
  if (unsorted != begin) {
    // The new entries win ties against the older, sorted ones.
    std::rotate(begin, unsorted, end);
    std::inplace_merge(begin, begin + (end - unsorted), end, sorts_before);
  }
  list.sorted = list.rest.size();
}
