#include "usage/usage_stage.h"

#include <cerrno>
#include <iterator>
#include <span>
#include <string>

#include "console/console.h"
#include "dictionary/quoted_record.h"
#include "dictionary/run_state.h"
#include "files/load_file.h"
#include "files/text_input.h"

namespace {

// A selection line names a form or report at positions 1-8 and a column at 10-17; a
// shorter line's column name runs to its end.
constexpr std::size_t shortest_used_piece = 11;

void start_pass(Console& console, bool first_pass, std::string_view load_file_name) {
  console_goto(console, 1, 3);
  console_clear_eol(console);
  console_goto(console, 1, 4);
  console_print(console, "%s", std::string_view("                          "));
  if (first_pass) {
    console_window(console, 32, 5, 47, 20);
    console_clear(console);
    console_window(console, 1, 1, 80, 25);
    console_goto(console, 32, 4);
    console_print(console, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    console_goto(console, 32, 5);
    console_print(console, "\xB3              \xB3");
    console_goto(console, 32, 6);
    console_print(console, "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  }
  console_goto(console, 61, first_pass ? 14 : 15);
  console_print(console, "%s", load_file_name);
}

void run_pass_of(RunState& run, const char* listing_name, const char* load_file_name) {
  TextInput listing;
  if (!text_input_open(listing, listing_name)) {
    return;
  }
  LoadFile load_file;
  if (!load_file_open(load_file, load_file_name)) {
    note_failure(run, load_file_name, errno);
    text_input_close(listing);
    return;
  }
  run_usage_pass(run, listing, load_file, load_file_name);
}

}  // namespace

void run_usage_stage(RunState& run) {
  run_pass_of(run, "forms.sel", "forms.lod");
  run_pass_of(run, "reports.sel", "reports.lod");
}

void run_usage_pass(RunState& run, TextInput& listing, LoadFile& load_file,
                    std::string_view load_file_name) {
  Console& console = run.console;
  bool first_pass = run.usage_passes == 0;
  start_pass(console, first_pass, load_file_name);
  long long matches = 0;
  std::string record;
  // Pieces are taken a batch at a time so that the lookups of a batch can be asked for
  // ahead: against a large column list every lookup waits on memory.
  std::string_view batch[16];
  while (std::size_t count = read_pieces(listing, batch, std::size(batch))) {
    for (std::size_t i = 0; i < count; ++i) {
      if (batch[i].size() >= shortest_used_piece) {
        list_prefetch(run.column_list, batch[i].substr(10, 8));
      }
    }
    for (std::string_view piece : std::span(batch, count)) {
      console_goto(console, 1, 1);
      console_clear_eol(console);
      console_print(console, "%s", piece);
      if (piece.size() < shortest_used_piece) {
        continue;
      }
      std::string_view owner = piece.substr(1, 8);
      std::string_view column = piece.substr(10, 8);
      if (!list_contains(run.column_list, column)) {
        continue;
      }
      ++matches;
      console_goto(console, 35, 5);
      console_print(console, "%8s", column);
      console_goto(console, 74, first_pass ? 14 : 15);
      console_print(console, "%d", matches);
      build_quoted_record(record, {owner, column, " "});
      load_file_write(load_file, record);
    }
  }
  ++run.usage_passes;
  text_input_close(listing);
  load_file_close(load_file);
  note_failure(run, listing.name, listing.error);
  note_failure(run, load_file.name, load_file.error);
}
