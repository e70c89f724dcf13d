// The whole run on arbitrary bytes as the column listing. The form listing names every column
// that the listing starts, so that the form pass matches each of them; the report listing is
// the same bytes again, read as a selection listing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view columns(reinterpret_cast<const char*>(data), size);
  std::string forms;
  for (const std::string& name : started_column_names(columns)) {
    forms += " FUZZFORM " + name + "\n";
  }
  Listings listings{columns, forms, columns};
  check_run(listings, run_on_listings(listings));
  return 0;
}
