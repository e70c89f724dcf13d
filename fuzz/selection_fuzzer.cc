// The whole run on a column listing and two selection listings taken from one input: the
// column listing, then optionally "@forms.sel\n" and the form listing, then optionally
// "@reports.sel\n" and the report listing. A selection listing without its marker is no
// file at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/harness.h"

namespace {

constexpr std::string_view forms_marker = "@forms.sel\n";
constexpr std::string_view reports_marker = "@reports.sel\n";

Listings split(std::string_view input) {
  std::size_t forms_at = input.find(forms_marker);
  std::size_t after_forms = forms_at == std::string_view::npos ? 0 : forms_at + forms_marker.size();
  std::size_t reports_at = input.find(reports_marker, after_forms);
  Listings listings;
  listings.columns = input.substr(0, std::min(forms_at, reports_at));
  if (forms_at != std::string_view::npos) {
    listings.forms = input.substr(after_forms, reports_at - after_forms);
  }
  if (reports_at != std::string_view::npos) {
    listings.reports = input.substr(reports_at + reports_marker.size());
  }
  return listings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Listings listings = split({reinterpret_cast<const char*>(data), size});
  check_run(listings, run_on_listings(listings));
  return 0;
}
