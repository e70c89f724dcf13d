// The column pass's steps in the pipeline: where a block may be cut, a part interpreted apart, and
// a part joined.
#include "dictionary/column_pass.h"

#include <cstring>
#include <optional>
#include <span>

#include "console/console.h"
#include "dictionary/column_listing.h"
#include "dictionary/column_run.h"
#include "dictionary/column_screen.h"
#include "files/load_file.h"
#include "files/text_blocks.h"
#include "parallel/pipeline.h"

namespace {

// A part interpreted apart: a pass, names and counts of its own. Its echoes are written as the
// run's pass writes them, through a console, onto a screen of its own of which only row 1 is
// ever written, and that row is what the join takes from it.
struct ColumnPart {
  Console echoes;
  ColumnRun run{echoes};
  ColumnPass pass;
};

enum { column_output, table_output };

void interpret_pieces(ColumnRun& run, ColumnPass& pass, std::span<char> bytes,
                      LoadFile& column_file, LoadFile& table_file) {
  for (std::size_t at = 0, end = bytes.size(); at < end;) {
    std::string_view piece = take_piece(bytes.data(), at, end);
    if (!piece.empty()) {
      interpret_column_line(run, piece, pass, column_file, table_file);
    }
  }
}

void show_if_due(ColumnRun& run, ColumnPass& pass) {
  if (console_due(run.console)) {
    show_column_screen(run, pass.screen);
    console_show(run.console);
  }
}

// The column pass's steps in the pipeline.
struct ColumnSteps {
  static constexpr std::size_t files = 2;
  using Work = ColumnPart;

  ColumnRun& run;
  ColumnPass& pass;
  LoadFiles<files> outputs;
  std::uint8_t attribute = 0;

  // Parts start with the high intensity already off: the first table box, which turns it off,
  // is drawn by the run's pass.
  bool ready_to_split() {
    attribute = run.console.attribute;
    return pass.screen.box_drawn;
  }
  std::size_t start_after(std::string_view bytes, std::size_t from, std::size_t to) {
    return find_column_start(bytes, from, to);
  }
  void interpret(std::span<char> bytes, LoadFiles<files> to) {
    pass.screen.pieces_are_plain = plain_text({bytes.data(), bytes.size()});
    interpret_pieces(run, pass, bytes, *to[column_output], *to[table_output]);
  }
  // A part is interpreted from a column's first line with no column before it. A part with a
  // bell or a backspace is left to the run's pass, for its screen writes must be done in their
  // order.
  bool interpret_apart(ColumnPart& part, std::span<char> bytes, std::array<LoadFile, files>& own) {
    if (!plain_text({bytes.data(), bytes.size()})) {
      return false;
    }
    part.run.accepted_lines = part.run.column_records = part.run.table_records = 0;
    names_clear(part.run.column_names);
    part.pass = ColumnPass{};
    screen_for_part(part.echoes, part.pass.screen, attribute);
    interpret_pieces(part.run, part.pass, bytes, own[column_output], own[table_output]);
    return true;
  }
  // As if the run's pass had interpreted the part's pieces: what the part's first line does
  // for the column before it, then the part's counts, names, screen and current column.
  void join(ColumnPart& part, LoadFiles<files> lead) {
    end_current_column(run, pass, *lead[column_output], *lead[table_output]);
    run.accepted_lines += part.run.accepted_lines;
    run.column_records += part.run.column_records;
    run.table_records += part.run.table_records;
    names_add_all(run.column_names, part.run.column_names);
    take_part_screen(run.console, pass.screen, part.echoes, part.pass.screen);
    take_current_column(pass, part.pass);
    show_if_due(run, pass);
  }
  void round_done() { show_if_due(run, pass); }
  void show_now() {
    show_column_screen(run, pass.screen);
    console_show(run.console);
  }
};

// What a line of raw bytes tells of the current column, when it is a single piece: a line of
// at most 75 characters with no carriage return but one before its line feed.
struct RawLine {
  bool single_piece = false;
  bool accepted = false;
  ColumnName name{};
};

RawLine read_raw_line(std::string_view line) {
  RawLine raw;
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if (line.size() >= piece_size || line.find('\r') != std::string_view::npos) {
    return raw;
  }
  raw.single_piece = true;
  char piece[piece_size];
  std::memcpy(piece, line.data(), line.size());
  piece[line.size()] = '\n';
  std::string_view whole(piece, line.size() + 1);
  raw.accepted = accepted(whole);
  if (raw.accepted) {
    std::memcpy(raw.name.data(), ColumnLine(whole).name().data(), raw.name.size());
  }
  return raw;
}

}  // namespace

void run_column_pass(ColumnRun& run, TextInput& input, LoadFile& column_file, LoadFile& table_file,
                     Pipeline& pipeline) {
  ColumnPass pass;
  ColumnSteps steps{run, pass, {&column_file, &table_file}};
  run_pipeline(input, pipeline, steps);
  finish_column_listing(run, pass, column_file, table_file);
}

std::size_t find_column_start(std::string_view bytes, std::size_t from, std::size_t to) {
  std::size_t at = bytes.find('\n', from);
  // The column the lines read so far belong to, when that is sure.
  std::optional<ColumnName> current;
  while (at != std::string_view::npos && ++at < to) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) {
      break;
    }
    RawLine line = read_raw_line(bytes.substr(at, end - at));
    if (!line.single_piece) {
      current.reset();  // a line of several pieces, or with carriage returns inside: unsure
    } else if (line.accepted && starts_column(name_of(line.name), current)) {
      if (current) {
        return at;
      }
      current = line.name;
    }
    at = end;
  }
  return std::string_view::npos;
}
