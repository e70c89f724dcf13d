// Records gathered by a number of theirs (a table, a column, a form), each group in file
// order, by a counting sort: a number a record and one a group, where a map of vectors
// would take a hundred bytes a record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

// A record in no group.
constexpr std::uint32_t no_group = UINT32_MAX;

// Group g is items[starts[g], starts[g + 1]); `group_of(i)` is record i's group, or no_group.
struct Groups {
  std::vector<std::uint32_t> starts, items;

  template <typename GroupOf>
  Groups(std::size_t records, std::size_t groups, GroupOf&& group_of) : starts(groups + 1) {
    for (std::size_t i = 0; i < records; ++i) {
      if (std::uint32_t group = group_of(i); group != no_group) {
        ++starts[group + 1];
      }
    }
    for (std::size_t g = 0; g < groups; ++g) {
      starts[g + 1] += starts[g];
    }
    items.resize(starts[groups]);
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < records; ++i) {
      if (std::uint32_t group = group_of(i); group != no_group) {
        items[next[group]++] = static_cast<std::uint32_t>(i);
      }
    }
  }
  std::span<const std::uint32_t> of(std::uint32_t group) const {
    return {items.data() + starts[group], items.data() + starts[group + 1]};
  }
};

// Sorts each group by a rank of its items (a name's place in name order, say), items of one
// rank in the order they were: by the key (rank << 32) | item.
template <typename Rank>
void sort_each_group(Groups& groups, Rank&& rank) {
  std::vector<std::uint64_t> keys;
  for (std::size_t g = 0; g + 1 < groups.starts.size(); ++g) {
    auto first = groups.items.begin() + groups.starts[g];
    auto last = groups.items.begin() + groups.starts[g + 1];
    if (last - first < 2) {
      continue;
    }
    keys.clear();
    for (auto at = first; at != last; ++at) {
      keys.push_back(std::uint64_t{rank(*at)} << 32 | *at);
    }
    std::sort(keys.begin(), keys.end());
    for (std::uint64_t key : keys) {
      *first++ = static_cast<std::uint32_t>(key);
    }
  }
}

// Each item replaced by its rank, each group sorted: for groups wanted only for their ranks,
// whose readers then need not read the records again, which lie all over the memory.
template <typename Rank>
void rank_each_group(Groups& groups, Rank&& rank) {
  for (std::uint32_t& item : groups.items) {
    item = rank(item);
  }
  for (std::size_t g = 0; g + 1 < groups.starts.size(); ++g) {
    std::sort(groups.items.begin() + groups.starts[g], groups.items.begin() + groups.starts[g + 1]);
  }
}
