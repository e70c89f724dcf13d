// The whole run on a column listing and two selection listings taken from one input
// (split_listings).
#include <cstddef>
#include <cstdint>

#include "fuzz/checks.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Listings listings = split_listings({reinterpret_cast<const char*>(data), size});
  check_run(listings, run_on_listings(listings));
  return 0;
}
