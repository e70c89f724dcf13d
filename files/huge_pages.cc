// Large buffers on huge pages.
#include "files/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t huge_page = 2 * 1024 * 1024;

}  // namespace

void HugePagesFree::operator()(void* memory) const {
  std::free(memory);
}

void* huge_pages_allocate(std::size_t bytes, bool zeroed) {
  void* memory = nullptr;
  if (bytes >= huge_page) {
    // The size must be a multiple of the alignment: 3 MiB is rounded up to 4 MiB.
    memory = std::aligned_alloc(huge_page, (bytes + huge_page - 1) / huge_page * huge_page);
    if (memory != nullptr) {
      madvise(memory, bytes, MADV_HUGEPAGE);
    }
  }
  if (memory == nullptr) {
    // Asking for 0 bytes may give a null pointer, which would pass below for memory running out,
    // so one byte is asked for.
    memory = std::malloc(bytes == 0 ? 1 : bytes);
  }
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  if (zeroed) {
    std::memset(memory, 0, bytes);
  }
  return memory;
}
