// generate_listings N DIR: writes the listings of a made-up database of N columns into DIR
// (created when missing): columns.dat, forms.sel and reports.sel, the same bytes for the same
// N on every machine, and expected.txt with the number of records a correct run writes to
// each load file. At a million columns the three listings take about 315 MB.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "bench/listing_generator.h"

namespace {

constexpr std::size_t chunk_size = 1 << 20;
constexpr long long most_columns = 10'000'000'000LL;  // names have room for this many

bool fail(const std::string& what) {
  std::fprintf(stderr, "generate_listings: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// Writes the file in chunks: `append(out, i)` adds the i-th part, for i from 0 to count - 1.
bool write_file(const std::string& path, long long count,
                const std::function<void(std::string&, long long)>& append) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return fail(path);
  }
  std::string out;
  out.reserve(chunk_size + 4096);
  bool ok = true;
  for (long long i = 0; i < count && ok; ++i) {
    append(out, i);
    if (out.size() >= chunk_size || i + 1 == count) {
      ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
      out.clear();
    }
  }
  if (std::fclose(file) != 0) {
    ok = false;
  }
  return ok || fail(path);
}

bool parse_count(std::string_view text, long long& count) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc() && end == text.data() + text.size() && count > 0 &&
         count <= most_columns;
}

}  // namespace

int main(int argc, char** argv) {
  long long columns = 0;
  if (argc != 3 || !parse_count(argv[1], columns)) {
    std::fprintf(stderr, "usage: generate_listings N DIR   (1 <= N <= %lld columns)\n",
                 most_columns);
    return 2;
  }
  std::string dir = argv[2];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "generate_listings: %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }

  ListingShape shape = listing_shape(columns);
  ExpectedRecords expected;
  // The heading, the columns, then the Ctrl-Z: parts 0, 1..N and N + 1.
  bool ok = write_file(dir + "/columns.dat", columns + 2, [&](std::string& out, long long i) {
    if (i == 0) {
      append_column_heading(out);
    } else if (i <= columns) {
      append_column(out, shape, i - 1, expected);
    } else {
      append_column_listing_end(out);
    }
  });
  for (Selection which : {Selection::forms, Selection::reports}) {
    std::string path = dir + (which == Selection::forms ? "/forms.sel" : "/reports.sel");
    ok = ok && write_file(path, shape.selection + 1, [&](std::string& out, long long i) {
           if (i == 0) {
             append_selection_heading(out, which);
           } else {
             append_selection_line(out, shape, which, i - 1, expected);
           }
         });
  }
  if (!ok) {
    return 1;
  }

  std::string summary = "columns=" + std::to_string(columns) + "\n" +
                        "kelvor1.dat=" + std::to_string(expected.columns) + "\n" +
                        "kelvor2.dat=" + std::to_string(expected.tables) + "\n" +
                        "forms.lod=" + std::to_string(expected.forms) + "\n" +
                        "reports.lod=" + std::to_string(expected.reports) + "\n";
  return write_file(dir + "/expected.txt", 1,
                    [&](std::string& out, long long) { out.append(summary); })
             ? 0
             : 1;
}
