// Micro-benchmarks of the program's hot paths, over made-up listings (listing_generator.h):
// reading a listing a block at a time and cutting it into pieces, interpreting column lines,
// gathering and looking up the column names, a usage pass, and printing on the console.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/listing_generator.h"
#include "console/console.h"
#include "dictionary/column_listing.h"
#include "dictionary/column_run.h"
#include "dictionary/started_columns.h"
#include "files/load_file.h"
#include "files/run_files.h"
#include "files/text_blocks.h"
#include "files/text_input.h"
#include "parallel/pipeline.h"
#include "usage/usage_stage.h"

namespace {

// A temporary file holding the given bytes, removed when the object goes.
struct ScratchFile {
  std::string path;

  explicit ScratchFile(std::string_view bytes) {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kelvor_bench.XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::perror(path.c_str());
      std::exit(1);
    }
    close(fd);
  }
  ~ScratchFile() { unlink(path.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
};

// Reads the file a block at a time and cuts the blocks into pieces in place, as the passes do;
// false when the file does not open.
template <typename Visit>
bool for_each_piece(const std::string& path, TextBlocks& blocks, Visit&& visit) {
  TextInput input;
  if (!text_input_open(input, path)) {
    return false;
  }
  text_blocks_restart(blocks);
  for (std::span<char> block; !(block = read_block(input, blocks)).empty();) {
    for (std::size_t at = 0, end = block.size(); at < end;) {
      visit(take_piece(block.data(), at, end));
    }
  }
  text_input_close(input);
  return true;
}

// The pieces of a listing as the program reads them.
std::vector<std::string> pieces_of(std::string_view listing) {
  ScratchFile file(listing);
  TextBlocks blocks;
  std::vector<std::string> pieces;
  for_each_piece(file.path, blocks, [&](std::string_view piece) {
    if (!piece.empty()) {
      pieces.emplace_back(piece);
    }
  });
  return pieces;
}

void read_blocks_and_take_pieces(benchmark::State& state) {
  std::string listing = column_listing(state.range(0));
  ScratchFile file(listing);
  long long pieces = 0;
  TextBlocks blocks;
  for (auto _ : state) {
    if (!for_each_piece(file.path, blocks, [&](std::string_view piece) {
          benchmark::DoNotOptimize(piece.data());
          ++pieces;
        })) {
      state.SkipWithError("cannot open the scratch listing");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(listing.size()));
  state.SetItemsProcessed(pieces);
}
BENCHMARK(read_blocks_and_take_pieces)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The whole column pass over pieces held in memory, load files going to /dev/null: what the
// program spends per line apart from reading.
void interpret_column_lines(benchmark::State& state) {
  std::vector<std::string> pieces = pieces_of(column_listing(state.range(0)));
  Console console;
  ColumnRun run{console};
  LoadFile column_file, table_file;
  if (!load_file_open(column_file, "/dev/null") || !load_file_open(table_file, "/dev/null")) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    names_clear(run.column_names);
    ColumnPass pass;
    for (const std::string& piece : pieces) {
      interpret_column_line(run, piece, pass, column_file, table_file);
    }
    finish_column_listing(run, pass, column_file, table_file);
  }
  load_file_close(column_file);
  load_file_close(table_file);
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(pieces.size()));
}
BENCHMARK(interpret_column_lines)->Arg(100'000)->Unit(benchmark::kMillisecond);

std::vector<std::string> column_names(long long columns) {
  ListingShape shape = listing_shape(columns);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(columns));
  for (long long index = 0; index < columns; ++index) {
    names.push_back(listed_column_name(shape, index));
  }
  return names;
}

ColumnName as_column_name(const std::string& text) {
  ColumnName name;
  name.fill(' ');
  text.copy(name.data(), name.size());
  return name;
}

// The names a column listing of `columns` columns starts, gathered as the column pass gathers
// them, not yet indexed.
StartedColumns started_columns(long long columns) {
  StartedColumns gathered;
  for (const std::string& name : column_names(columns)) {
    names_add(gathered, as_column_name(name));
  }
  return gathered;
}

// The column names as the column pass gathers them, every name in listing order, and their
// index built.
void insert_into_column_names(benchmark::State& state) {
  std::vector<std::string> names = column_names(state.range(0));
  StartedColumns gathered;
  for (auto _ : state) {
    names_clear(gathered);
    for (const std::string& name : names) {
      names_add(gathered, as_column_name(name));
    }
    names_build_index(gathered);
    benchmark::DoNotOptimize(gathered.names.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(names.size()));
}
BENCHMARK(insert_into_column_names)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The lookups of a usage pass: the column names of a selection listing, nine in ten known.
void look_up_in_column_names(benchmark::State& state) {
  long long columns = state.range(0);
  StartedColumns gathered = started_columns(columns);
  names_build_index(gathered);
  std::vector<std::string> queries;
  for (const std::string& piece : pieces_of(selection_listing(columns, Selection::forms))) {
    if (piece.size() > 10) {
      queries.push_back(piece.substr(10, 8));
    }
  }
  long long found = 0;
  for (auto _ : state) {
    for (const std::string& query : queries) {
      found += names_known(gathered, query) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(queries.size()));
}
BENCHMARK(look_up_in_column_names)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A whole usage pass on one thread: the selection listing of a million columns read from a
// file, each line looked up among the million column names, the records going to /dev/null.
void use_selection_listing(benchmark::State& state) {
  long long columns = state.range(0);
  StartedColumns gathered = started_columns(columns);
  ScratchFile listing(selection_listing(columns, Selection::forms));
  Console console;
  RunFiles files;
  UsageStage stage{console, gathered, files};
  Pipeline pipeline;
  for (auto _ : state) {
    TextInput input;
    LoadFile load_file;
    if (!text_input_open(input, listing.path) || !load_file_open(load_file, "/dev/null")) {
      state.SkipWithError("cannot open the scratch listing or /dev/null");
      return;
    }
    run_usage_pass(stage, input, load_file, "forms.lod", pipeline);
  }
  state.SetItemsProcessed(state.iterations() * 2 * columns);
}
BENCHMARK(use_selection_listing)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The counter that every accepted line updates at (74,11).
void print_count(benchmark::State& state) {
  Console console;
  long long count = 0;
  for (auto _ : state) {
    console_goto(console, 74, 11);
    console_print(console, "%d", ++count);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(print_count);

// The echo of a full-length piece on row 1.
void print_echo(benchmark::State& state) {
  Console console;
  std::string piece =
      "     A0Q3     INTEGER    4            B01X      K     (IFLT(A00,B00,C00*2-D0\n";
  for (auto _ : state) {
    console_goto(console, 5, 1);
    console_print(console, "%s", std::string_view(piece).substr(5));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(print_echo);

// A usage record's column name, right-aligned in the usage box.
void print_padded_name(benchmark::State& state) {
  Console console;
  std::string_view name = "A0Q3    ";
  for (auto _ : state) {
    console_goto(console, 35, 5);
    console_print(console, "%8s", name);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(print_padded_name);

}  // namespace

BENCHMARK_MAIN();
