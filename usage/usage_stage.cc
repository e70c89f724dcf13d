#include "usage/usage_stage.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "dictionary/run_state.h"
#include "files/load_file.h"
#include "files/text_blocks.h"
#include "files/text_input.h"
#include "parallel/rounds.h"
#include "parallel/workers.h"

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

// One part of a block of a selection listing, its lines used on their own: lines do not
// depend on each other, only the count and the screen run on from part to part. Its records
// gather in memory, to be written in order.
struct UsagePart {
  LoadFile load_file;
  char* bytes = nullptr;
  std::size_t size = 0;
  bool by_worker = false;
  long long matches = 0;
  std::string_view last_piece, last_column;
};

struct UsageRound {
  std::vector<std::unique_ptr<UsagePart>> parts;
  std::size_t count = 0;
};

// Visits the pieces of the bytes in order, each lookup asked for a few pieces ahead so that
// the waits on memory overlap.
template <typename Visit>
void for_each_piece(NameList& column_list, char* bytes, std::size_t size, Visit&& visit) {
  constexpr std::size_t ahead = 8;
  std::string_view coming[ahead];
  std::size_t at = 0, end = size, taken = 0;
  auto take = [&] {
    std::string_view piece = take_piece(bytes, at, end);
    if (piece.empty()) {
      return;
    }
    if (piece.size() >= shortest_used_piece) {
      list_prefetch(column_list, piece.substr(10, 8));
    }
    coming[taken++ % ahead] = piece;
  };
  while (at < end && taken < ahead) {
    take();
  }
  for (std::size_t used = 0; used < taken; ++used) {
    std::string_view piece = coming[used % ahead];
    if (at < end) {
      take();
    }
    visit(piece);
  }
}

// A part with a bell or a backspace is left to the run, for its screen writes must be done in
// their order.
void use_part(NameList& column_list, UsagePart& part) {
  if (!plain_text({part.bytes, part.size})) {
    return;
  }
  part.by_worker = true;
  part.matches = 0;
  part.last_piece = {};
  for_each_piece(column_list, part.bytes, part.size, [&](std::string_view piece) {
    part.last_piece = piece;
    if (piece.size() >= shortest_used_piece) {
      std::string_view column = piece.substr(10, 8);
      if (list_contains(column_list, column)) {
        ++part.matches;
        part.last_column = column;
        load_file_write_record(part.load_file, piece.substr(1, 8), column, " ");
      }
    }
  });
}

// The lines of a part used by the run itself, as they come.
void use_in_run(RunState& run, UsageScreen& screen, UsagePart& part, LoadFile& load_file) {
  bool plain = plain_text({part.bytes, part.size});
  for_each_piece(run.column_list, part.bytes, part.size,
                 [&](std::string_view piece) { use_line(run, screen, load_file, piece, plain); });
}

void take_part(RunState& run, UsageScreen& screen, UsagePart& part) {
  if (!part.by_worker) {
    use_in_run(run, screen, part, part.load_file);
    return;
  }
  if (!part.last_piece.empty()) {
    screen.last_piece = part.last_piece;
    screen.piece_to_show = true;
  }
  if (part.matches > 0) {
    screen.matches += part.matches;
    screen.last_column = part.last_column;
  }
  if (console_due(run.console)) {
    show_usage_pass(run.console, screen);
    console_show(run.console);
  }
}

// Where the parts of a block start: the first, the run's own, takes the whole block when it is
// not split, and nothing when it is; the others start at line starts near equal shares of
// the block apart.
std::vector<std::size_t> part_starts(std::string_view bytes, std::size_t parts) {
  std::vector<std::size_t> starts = {0};
  if (parts > 1) {
    starts.push_back(0);
  }
  for (std::size_t i = 1; i < parts; ++i) {
    std::size_t line_feed = bytes.find('\n', std::max(bytes.size() / parts * i, starts.back()));
    if (line_feed == std::string_view::npos || line_feed + 1 >= bytes.size()) {
      break;
    }
    starts.push_back(line_feed + 1);
  }
  starts.push_back(bytes.size());
  return starts;
}

void cut_round(UsageRound& round, std::span<char> block, std::size_t shares) {
  std::vector<std::size_t> starts = part_starts({block.data(), block.size()}, shares);
  round.count = starts.size() - 1;
  while (round.parts.size() < round.count) {
    round.parts.push_back(std::make_unique<UsagePart>());
  }
  for (std::size_t i = 0; i < round.count; ++i) {
    UsagePart& part = *round.parts[i];
    part.bytes = block.data() + starts[i];
    part.size = starts[i + 1] - starts[i];
    part.by_worker = false;
    load_file_open_in_memory(part.load_file);
  }
}

void write_round(UsageRound& round, LoadFile& load_file) {
  for (std::size_t i = 0; i < round.count; ++i) {
    load_file_write_stored(load_file, load_file_bytes(round.parts[i]->load_file));
  }
  round.count = 0;
}

// The usage pass's steps in the rounds of the pipeline: when a block is split, the run's own
// part is empty and the workers use the lines.
struct UsageRounds {
  RunState& run;
  UsageScreen& screen;
  LoadFile& load_file;
  UsageRound rounds[2];

  std::size_t cut(int now, std::span<char> block) {
    bool split = block.size() >= run.blocks.sizes.split_from && workers_ready(*run.workers);
    cut_round(rounds[now], block, split ? workers_count(*run.workers) : 1);
    return rounds[now].count;
  }
  void alone(int now) { use_in_run(run, screen, *rounds[now].parts[0], load_file); }
  void first(int) {}
  void part(int now, std::size_t i) { use_part(run.column_list, *rounds[now].parts[i]); }
  void take(int now) {
    for (std::size_t i = 1; i < rounds[now].count; ++i) {
      take_part(run, screen, *rounds[now].parts[i]);
    }
    keep_texts(screen);
  }
  void write(int round) { write_round(rounds[round], load_file); }
};

// The lines of the listing, read a block at a time and split among the workers when the
// block is large.
void use_listing_in_blocks(RunState& run, UsageScreen& screen, TextInput& listing,
                           LoadFile& load_file) {
  list_build_index(run.column_list, run.workers);
  UsageRounds steps{run, screen, load_file, {}};
  run_rounds(listing, run.blocks, *run.workers, steps);
}

// The lines of the listing, read a batch of pieces at a time.
void use_listing(RunState& run, UsageScreen& screen, TextInput& listing, LoadFile& load_file) {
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
  if (run.workers != nullptr) {
    use_listing_in_blocks(run, screen, listing, load_file);
  } else {
    use_listing(run, screen, listing, load_file);
  }
  show_usage_pass(console, screen);
  ++run.usage_passes;
  text_input_close(listing);
  load_file_close(load_file);
  note_failure(run, listing.name, listing.error);
  note_failure(run, load_file.name, load_file.error);
}
