#include "dictionary/column_blocks.h"

#include <memory>
#include <span>
#include <vector>

#include "console/console.h"
#include "files/load_file.h"
#include "files/text_input.h"
#include "parallel/workers.h"

namespace {

// One part of a block and the pass that interprets it on its own, with a screen of its own
// of which only row 1 is ever written: its cells in the attribute of the part are those the
// part wrote.
struct ColumnPart {
  Console console;
  RunState run{console};
  ColumnPass pass;
  LoadFile column_file, table_file;
  char* bytes = nullptr;
  std::size_t size = 0;
  bool plain = false;
};

void interpret_pieces(RunState& run, ColumnPass& pass, std::string_view text, LoadFile& column_file,
                      LoadFile& table_file) {
  for (std::size_t at = 0; at < text.size();) {
    std::string_view piece = next_piece(text, at);
    at += piece.size();
    interpret_column_line(run, piece, pass, column_file, table_file);
  }
}

// Bytes of the listing interpreted by the run's own pass, piece by piece.
void interpret_here(RunState& run, ColumnPass& pass, char* bytes, std::size_t size,
                    LoadFile& column_file, LoadFile& table_file) {
  std::string_view text(bytes, drop_carriage_returns(bytes, size));
  pass.pieces_are_plain = plain_text(text);
  interpret_pieces(run, pass, text, column_file, table_file);
}

// A part interpreted by a pass of its own. A part with a bell or a backspace is left to the
// run's pass, for its screen writes must be done in their order.
void interpret_part(ColumnPart& part, std::uint8_t attribute) {
  part.size = drop_carriage_returns(part.bytes, part.size);
  std::string_view text(part.bytes, part.size);
  part.plain = plain_text(text);
  if (!part.plain) {
    return;
  }
  RunState& run = part.run;
  run.accepted_lines = run.column_records = run.table_records = 0;
  list_clear(run.column_list);
  part.pass = ColumnPass{};
  part.pass.box_drawn = true;
  part.pass.pieces_are_plain = true;
  part.console.attribute = attribute;
  std::fill_n(part.console.attributes.begin(), screen_width, static_cast<std::uint8_t>(~attribute));
  load_file_open_in_memory(part.column_file);
  load_file_open_in_memory(part.table_file);
  interpret_pieces(run, part.pass, text, part.column_file, part.table_file);
}

void copy_row_one(Console& to, const Console& from) {
  for (std::size_t cell = 0; cell < screen_width; ++cell) {
    if (from.attributes[cell] == from.attribute) {
      to.glyphs[cell] = from.glyphs[cell];
      to.attributes[cell] = from.attribute;
    }
  }
}

void add_names(NameList& list, const NameList& names) {
  list_insert(list, entry_name(names.head), entry_key(names.head));
  for (const NameEntry& entry : names.rest) {
    list_insert(list, entry_name(entry), entry_key(entry));
  }
}

// Puts a part's work into the run's pass, as if the run's pass had interpreted its pieces.
void take_part(RunState& run, ColumnPass& pass, ColumnPart& part, LoadFile& column_file,
               LoadFile& table_file) {
  if (!part.plain) {
    interpret_here(run, pass, part.bytes, part.size, column_file, table_file);
    return;
  }
  end_current_column(run, pass, column_file, table_file);
  load_file_write_stored(column_file, load_file_bytes(part.column_file));
  load_file_write_stored(table_file, load_file_bytes(part.table_file));
  run.accepted_lines += part.run.accepted_lines;
  run.column_records += part.run.column_records;
  run.table_records += part.run.table_records;
  add_names(run.column_list, part.run.column_list);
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

// Where the parts of a block start: the first at the block's start, the others where columns
// surely start, near equal shares of the block apart.
std::vector<std::size_t> part_starts(std::string_view bytes, std::size_t parts) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t i = 1; i < parts; ++i) {
    std::size_t from = std::max(bytes.size() / parts * i, starts.back());
    std::size_t to = bytes.size() / parts * (i + 1);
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

}  // namespace

void run_column_pass_in_blocks(RunState& run, TextInput& input, LoadFile& column_file,
                               LoadFile& table_file, Workers& workers, const BlockSizes& sizes) {
  ColumnPass pass;
  TextBlocks blocks;
  blocks.sizes = sizes;
  std::vector<std::unique_ptr<ColumnPart>> parts;
  while (true) {
    std::span<char> block = read_block(input, blocks);
    if (block.empty()) {
      break;
    }
    // Parts start with the high intensity already off: the first table box, which turns it
    // off, is drawn by the run's pass.
    bool split = pass.box_drawn && block.size() >= sizes.split_from && workers_ready(workers);
    std::vector<std::size_t> starts =
        part_starts({block.data(), block.size()}, split ? workers_count(workers) + 1 : 1);
    if (starts.size() == 1) {
      interpret_here(run, pass, block.data(), block.size(), column_file, table_file);
      show_if_due(run, pass);
      continue;
    }
    starts.push_back(block.size());
    std::size_t count = starts.size() - 2;
    while (parts.size() < count) {
      parts.push_back(std::make_unique<ColumnPart>());
    }
    for (std::size_t i = 0; i < count; ++i) {
      parts[i]->bytes = block.data() + starts[i + 1];
      parts[i]->size = starts[i + 2] - starts[i + 1];
    }
    std::uint8_t attribute = run.console.attribute;
    workers_run(workers, count, [&](std::size_t i) { interpret_part(*parts[i], attribute); });
    interpret_here(run, pass, block.data(), starts[1], column_file, table_file);
    workers_wait(workers);
    for (std::size_t i = 0; i < count; ++i) {
      take_part(run, pass, *parts[i], column_file, table_file);
      show_if_due(run, pass);
    }
  }
  finish_column_listing(run, pass, column_file, table_file);
}
