#include "usage/usage_stage.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <span>
#include <string>

#include "console/console.h"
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

// What the screen is to show of a pass when it is next due to be drawn: the last line read,
// on row 1, and the column and count of the last record written. The texts are views into
// the listing's buffer while a batch of pieces lasts, and copies kept after it.
struct UsageScreen {
  std::string_view last_piece;
  bool piece_to_show = false;
  std::string_view last_column;
  long long matches = 0;
  long long matches_shown = 0;
  int count_row = 14;
  std::string kept_piece, kept_column;
};

void keep(std::string_view& text, std::string& kept) {
  if (text.data() != kept.data()) {
    kept.assign(text);
    text = kept;
  }
}

void keep_texts(UsageScreen& screen) {
  keep(screen.last_piece, screen.kept_piece);
  keep(screen.last_column, screen.kept_column);
}

void show_usage_pass(Console& console, UsageScreen& screen) {
  if (screen.piece_to_show) {
    console_goto(console, 1, 1);
    console_clear_eol(console);
    console_print(console, "%s", screen.last_piece);
    screen.piece_to_show = false;
  }
  if (screen.matches != screen.matches_shown) {
    console_goto(console, 35, 5);
    console_print(console, "%8s", screen.last_column);
    console_goto(console, 74, screen.count_row);
    console_print(console, "%d", screen.matches);
    screen.matches_shown = screen.matches;
  }
}

void prefetch_column(RunState& run, std::string_view piece) {
  if (piece.size() >= shortest_used_piece) {
    list_prefetch(run.column_list, piece.substr(10, 8));
  }
}

// Echoes the line and writes its record when it names a known column. Every line clears row
// 1 before its echo, so only the last echo stays. A line that holds a control code (a bell, a
// backspace) is shown as it comes, after what the lines before it left to show, for then the
// order of the writes matters.
void use_line(RunState& run, UsageScreen& screen, LoadFile& load_file, std::string_view piece,
              bool known_plain) {
  Console& console = run.console;
  bool due = console_due(console);
  bool now = due || (!known_plain && !console_plain_text(piece));
  if (now) {
    show_usage_pass(console, screen);
  }
  screen.last_piece = piece;
  screen.piece_to_show = true;
  if (piece.size() >= shortest_used_piece) {
    std::string_view column = piece.substr(10, 8);
    if (list_contains(run.column_list, column)) {
      ++screen.matches;
      screen.last_column = column;
      load_file_write_record(load_file, piece.substr(1, 8), column, " ");
    }
  }
  if (now) {
    show_usage_pass(console, screen);
  }
  if (due) {
    console_show(console);
  }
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
  UsageScreen screen;
  screen.count_row = run.usage_passes == 0 ? 14 : 15;
  start_pass(console, run.usage_passes == 0, load_file_name);
  // Pieces are taken a batch at a time so that each lookup can be asked for a few pieces
  // ahead: against a large column list every lookup waits on memory, and waits asked for
  // together overlap.
  constexpr std::size_t ahead = 8;
  std::string_view batch[64];
  while (std::size_t count = read_pieces(listing, batch, std::size(batch))) {
    for (std::size_t i = 0; i < std::min(ahead, count); ++i) {
      prefetch_column(run, batch[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (i + ahead < count) {
        prefetch_column(run, batch[i + ahead]);
      }
      use_line(run, screen, load_file, batch[i], listing.plain);
    }
    keep_texts(screen);
  }
  show_usage_pass(console, screen);
  ++run.usage_passes;
  text_input_close(listing);
  load_file_close(load_file);
  note_failure(run, listing.name, listing.error);
  note_failure(run, load_file.name, load_file.error);
}
