// Memory for the large buffers of a run, on huge pages where the system has them: a buffer of
// megabytes then costs a few page faults and one entry in the page tables, not thousands.
#pragma once

#include <cstddef>
#include <memory>

struct HugePagesFree {
  void operator()(void* memory) const;
};

template <typename T>
using HugePages = std::unique_ptr<T[], HugePagesFree>;

// `bytes` of memory, aligned to a huge page when that large, and zeroed when asked; throws
// std::bad_alloc when there is none.
void* huge_pages_allocate(std::size_t bytes, bool zeroed);

template <typename T>
HugePages<T> huge_pages_of(std::size_t count, bool zeroed) {
  return HugePages<T>(static_cast<T*>(huge_pages_allocate(count * sizeof(T), zeroed)));
}
