#include "dictionary/column_blocks.h"

#include <memory>
#include <span>
#include <vector>

#include "console/console.h"
#include "files/load_file.h"
#include "files/text_input.h"
#include "parallel/rounds.h"
#include "parallel/workers.h"

namespace {

// One part of a block. A worker interprets it with a pass of its own into its own load files
// in memory, on a screen of its own of which only row 1 is ever written: its cells in the
// attribute of the part are those the part wrote. When the part is put into the run, what
// the run's pass writes for it (the end of the column before the part, or the whole part
// when the run's pass interprets it itself) goes to the lead files, which come first.
struct ColumnPart {
  Console console;
  RunState run{console};
  ColumnPass pass;
  LoadFile column_file, table_file;
  LoadFile lead_column_file, lead_table_file;
  char* bytes = nullptr;
  std::size_t size = 0;
  bool by_worker = false;  // interpreted by a worker, to be put into the run
};

// The parts of one block, in order: the first is interpreted by the run's pass, straight into
// the load files.
struct ColumnRound {
  std::vector<std::unique_ptr<ColumnPart>> parts;
  std::size_t count = 0;
};

void interpret_pieces(RunState& run, ColumnPass& pass, char* bytes, std::size_t size,
                      LoadFile& column_file, LoadFile& table_file) {
  for (std::size_t at = 0, end = size; at < end;) {
    std::string_view piece = take_piece(bytes, at, end);
    if (!piece.empty()) {
      interpret_column_line(run, piece, pass, column_file, table_file);
    }
  }
}

// Interpreted by the run's own pass, piece by piece.
void interpret_in_run(RunState& run, ColumnPass& pass, ColumnPart& part, LoadFile& column_file,
                      LoadFile& table_file) {
  pass.pieces_are_plain = plain_text({part.bytes, part.size});
  interpret_pieces(run, pass, part.bytes, part.size, column_file, table_file);
}

void start_part(ColumnPart& part, char* bytes, std::size_t size) {
  part.bytes = bytes;
  part.size = size;
  part.by_worker = false;
  for (LoadFile* file :
       {&part.column_file, &part.table_file, &part.lead_column_file, &part.lead_table_file}) {
    load_file_open_in_memory(*file);
  }
}

// A part interpreted by a pass of its own, from a column's first line with no column before
// it. A part with a bell or a backspace is left to the run's pass, for its screen writes must
// be done in their order.
void interpret_part(ColumnPart& part, std::uint8_t attribute) {
  if (!plain_text({part.bytes, part.size})) {
    return;
  }
  part.by_worker = true;
  RunState& run = part.run;
  run.accepted_lines = run.column_records = run.table_records = 0;
  list_clear_for_reuse(run.column_list);
  part.pass = ColumnPass{};
  part.pass.box_drawn = true;
  part.pass.pieces_are_plain = true;
  part.console.attribute = attribute;
  std::fill_n(part.console.attributes.begin(), screen_width, static_cast<std::uint8_t>(~attribute));
  interpret_pieces(run, part.pass, part.bytes, part.size, part.column_file, part.table_file);
}

void copy_row_one(Console& to, const Console& from) {
  for (std::size_t cell = 0; cell < screen_width; ++cell) {
    if (from.attributes[cell] == from.attribute) {
      to.glyphs[cell] = from.glyphs[cell];
      to.attributes[cell] = from.attribute;
    }
  }
}

// Puts a part into the run's pass, as if that pass had interpreted its pieces.
void take_part(RunState& run, ColumnPass& pass, ColumnPart& part) {
  if (!part.by_worker) {
    interpret_in_run(run, pass, part, part.lead_column_file, part.lead_table_file);
    return;
  }
  end_current_column(run, pass, part.lead_column_file, part.lead_table_file);
  run.accepted_lines += part.run.accepted_lines;
  run.column_records += part.run.column_records;
  run.table_records += part.run.table_records;
  list_insert_all(run.column_list, part.run.column_list);
  copy_row_one(run.console, part.console);
  pass.row_one_blank_in = part.pass.row_one_blank_in;
  if (part.pass.box_to_show) {
    std::swap(pass.box_tables, part.pass.box_tables);
    pass.box_to_show = true;
  }
  pass.shown_line = part.pass.shown_line;
  pass.line_to_show = true;
  std::swap(pass.pending_record, part.pass.pending_record);
  pass.record_open = part.pass.record_open;
  pass.current_column = part.pass.current_column;
  pass.tables_hold_controls = false;
  std::swap(run.table_list, part.run.table_list);
}

// Writes what the parts of a round gathered, in order.
void write_round(ColumnRound& round, LoadFile& column_file, LoadFile& table_file) {
  for (std::size_t i = 0; i < round.count; ++i) {
    ColumnPart& part = *round.parts[i];
    load_file_write_stored(column_file, load_file_bytes(part.lead_column_file));
    load_file_write_stored(column_file, load_file_bytes(part.column_file));
    load_file_write_stored(table_file, load_file_bytes(part.lead_table_file));
    load_file_write_stored(table_file, load_file_bytes(part.table_file));
  }
  round.count = 0;
}

// Where the parts of a block start: the first at the block's start and ending where a column
// surely starts soon after it, the others where columns surely start, near equal shares of
// the rest apart.
std::vector<std::size_t> part_starts(std::string_view bytes, std::size_t shares) {
  std::vector<std::size_t> starts = {0};
  if (shares < 2) {
    return starts;
  }
  for (std::size_t i = 0; i < shares; ++i) {
    std::size_t from = std::max(bytes.size() / shares * i, starts.back());
    std::size_t to = bytes.size() / shares * (i + 1);
    std::size_t start = find_column_start(bytes, from, to);
    if (start != std::string_view::npos && start > starts.back()) {
      starts.push_back(start);
    }
  }
  return starts;
}

void show_if_due(RunState& run, ColumnPass& pass) {
  if (console_due(run.console)) {
    show_column_pass(run, pass);
    console_show(run.console);
  }
}

// Cuts the block into the parts of the round.
void cut_round(ColumnRound& round, std::span<char> block, std::size_t shares) {
  std::vector<std::size_t> starts = part_starts({block.data(), block.size()}, shares);
  starts.push_back(block.size());
  round.count = starts.size() - 1;
  while (round.parts.size() < round.count) {
    round.parts.push_back(std::make_unique<ColumnPart>());
  }
  for (std::size_t i = 0; i < round.count; ++i) {
    start_part(*round.parts[i], block.data() + starts[i], starts[i + 1] - starts[i]);
  }
}

// The column pass's steps in the rounds of the pipeline.
struct ColumnRounds {
  RunState& run;
  ColumnPass& pass;
  LoadFile& column_file;
  LoadFile& table_file;
  Workers& workers;
  ColumnRound rounds[2];
  std::uint8_t attribute = 0;

  std::size_t cut(int now, std::span<char> block) {
    // Parts start with the high intensity already off: the first table box, which turns it
    // off, is drawn by the run's pass.
    bool split =
        pass.box_drawn && block.size() >= run.blocks.sizes.split_from && workers_ready(workers);
    cut_round(rounds[now], block, split ? workers_count(workers) : 1);
    attribute = run.console.attribute;
    return rounds[now].count;
  }
  void alone(int now) {
    interpret_in_run(run, pass, *rounds[now].parts[0], column_file, table_file);
  }
  void first(int now) {
    ColumnPart& part = *rounds[now].parts[0];
    interpret_in_run(run, pass, part, part.lead_column_file, part.lead_table_file);
  }
  void part(int now, std::size_t i) { interpret_part(*rounds[now].parts[i], attribute); }
  void take(int now) {
    for (std::size_t i = 1; i < rounds[now].count; ++i) {
      take_part(run, pass, *rounds[now].parts[i]);
      show_if_due(run, pass);
    }
    show_if_due(run, pass);
  }
  void write(int round) { write_round(rounds[round], column_file, table_file); }
};

}  // namespace

void run_column_pass_in_blocks(RunState& run, TextInput& input, LoadFile& column_file,
                               LoadFile& table_file, Workers& workers) {
  ColumnPass pass;
  ColumnRounds steps{run, pass, column_file, table_file, workers, {}};
  run_rounds(input, run.blocks, workers, steps);
  finish_column_listing(run, pass, column_file, table_file);
}
