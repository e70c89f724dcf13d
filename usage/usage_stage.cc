// The usage passes: the selection lines that name known columns, in the pipeline.
#include "usage/usage_stage.h"

#include <cerrno>
#include <optional>
#include <span>

#include "console/console.h"
#include "dictionary/started_columns.h"
#include "files/load_file.h"
#include "files/run_files.h"
#include "files/same_file.h"
#include "files/text_blocks.h"
#include "files/text_input.h"
#include "parallel/pipeline.h"
#include "records/load_record.h"
#include "records/selection_line.h"
#include "usage/usage_screen.h"

namespace {

// A piece, the names of its line when it is long enough to be used, and where the lookup of its
// column starts, asked for ahead: each line is read and its column hashed once.
struct ComingLine {
  std::string_view piece;
  std::optional<SelectionLine> line;
  std::size_t lookup = 0;
};

ComingLine coming_line(const StartedColumns& column_names, std::string_view piece) {
  ComingLine coming{piece, selection_line(piece)};
  if (coming.line) {
    coming.lookup = names_prefetch(column_names, coming.line->column);
  }
  return coming;
}

// Writes the usage record of a line that names a known column, and returns that column: the
// one way a record is made from a line, whoever reads it. A column listing that names no column
// leaves the blank name the one known: a line whose column field is eight blanks is kept then.
// No column's name is blank.
std::optional<std::string_view> use_selection_line(const StartedColumns& column_names,
                                                   const ComingLine& coming, LoadFile& load_file) {
  const std::optional<SelectionLine>& line = coming.line;
  if (!line || !names_known_at(column_names, line->column, coming.lookup)) {
    return std::nullopt;
  }
  write_usage_record(load_file, line->owner, line->column);
  return line->column;
}

// Visits the pieces of the bytes in order, each lookup asked for a few pieces ahead: against
// many column names every lookup waits on memory, and waits asked for together overlap. A line
// takes some 40 ns, a wait on memory several times that: 24 lines ahead were measured 4% faster
// than 8 (bench/kelvor_bench use_selection_listing).
template <typename Visit>
void for_each_piece(const StartedColumns& column_names, std::span<char> bytes, Visit&& visit) {
  constexpr std::size_t ahead = 24;
  ComingLine coming[ahead];
  std::size_t at = 0, end = bytes.size(), taken = 0;
  auto take = [&] {
    std::string_view piece = take_piece(bytes.data(), at, end);
    if (!piece.empty()) {
      coming[taken++ % ahead] = coming_line(column_names, piece);
    }
  };
  while (at < end && taken < ahead) {
    take();
  }
  for (std::size_t used = 0; used < taken; ++used) {
    ComingLine line = coming[used % ahead];
    if (at < end) {
      take();
    }
    visit(line);
  }
}

// Echoes the line and writes its record when it names a known column. Every line clears row
// 1 before its echo, so only the last echo stays. A line that holds a control code (a bell, a
// backspace) is shown as it comes, after what the lines before it left to show, for then the
// order of the writes matters.
void use_line(UsageStage& stage, UsageScreen& screen, LoadFile& load_file, const ComingLine& coming,
              bool known_plain) {
  std::string_view piece = coming.piece;
  Console& console = stage.console;
  bool due = console_due(console);
  bool now = due || (!known_plain && !console_plain_text(piece));
  if (now) {
    show_usage_screen(console, screen);
  }
  screen.last_piece = piece;
  screen.piece_to_show = true;
  if (std::optional<std::string_view> column =
          use_selection_line(stage.column_names, coming, load_file)) {
    ++screen.matches;
    screen.last_column = *column;
  }
  if (now) {
    show_usage_screen(console, screen);
  }
  if (due) {
    console_show(console);
  }
}

// What a part of a listing used apart leaves for the screen.
struct UsagePart {
  long long matches = 0;
  std::string_view last_piece, last_column;
};

// The usage pass's steps in the pipeline. Lines do not depend on each other: a part may start
// at any line, and only the count and the screen run on from part to part.
struct UsageSteps {
  static constexpr std::size_t files = 1;
  using Work = UsagePart;

  UsageStage& stage;
  UsageScreen& screen;
  LoadFiles<files> outputs;

  bool ready_to_split() { return true; }
  std::size_t start_after(std::string_view bytes, std::size_t from, std::size_t to) {
    std::size_t line_feed = bytes.find('\n', from);
    return line_feed != std::string_view::npos && line_feed + 1 < to ? line_feed + 1
                                                                     : std::string_view::npos;
  }
  void interpret(std::span<char> bytes, LoadFiles<files> to) {
    bool plain = plain_text({bytes.data(), bytes.size()});
    for_each_piece(stage.column_names, bytes, [&](const ComingLine& coming) {
      use_line(stage, screen, *to[0], coming, plain);
    });
  }
  // A part with a bell or a backspace is left to the run, for its screen writes must be done
  // in their order.
  bool interpret_apart(UsagePart& part, std::span<char> bytes, std::array<LoadFile, files>& own) {
    if (!plain_text({bytes.data(), bytes.size()})) {
      return false;
    }
    part = UsagePart{};
    for_each_piece(stage.column_names, bytes, [&](const ComingLine& coming) {
      part.last_piece = coming.piece;
      if (std::optional<std::string_view> column =
              use_selection_line(stage.column_names, coming, own[0])) {
        ++part.matches;
        part.last_column = *column;
      }
    });
    return true;
  }
  void join(UsagePart& part, LoadFiles<files>) {
    if (!part.last_piece.empty()) {
      screen.last_piece = part.last_piece;
      screen.piece_to_show = true;
    }
    if (part.matches > 0) {
      screen.matches += part.matches;
      screen.last_column = part.last_column;
    }
    if (console_due(stage.console)) {
      show_now();
    }
  }
  void round_done() { keep_usage_texts(screen); }
  void show_now() {
    show_usage_screen(stage.console, screen);
    console_show(stage.console);
  }
};

void note_refused(UsageStage& stage, const char* load_file_name,
                  const std::optional<LoadFileSetFailure>& failure) {
  if (failure) {
    note_load_file_refused(stage.files, load_file_name, failure->clash, failure->error);
  }
}

void run_pass_of(UsageStage& stage, const char* listing_name, const char* load_file_name,
                 Pipeline& pipeline) {
  TextInput listing;
  if (!text_input_open(listing, listing_name)) {
    // A database without forms or reports has no listing of them, and its load file, one
    // left by an earlier run, is emptied so as not to describe another database; a listing
    // that is there but cannot be read is a failure.
    if (errno == ENOENT) {
      note_refused(stage, load_file_name,
                   load_file_empty_if_there(load_file_name, stage.files.in_use));
    } else {
      note_failure(stage.files, listing_name, errno);
    }
    return;
  }
  stage.files.reading = listing_name;
  std::vector<RunFile> inputs = stage.files.in_use;
  inputs.push_back({listing.name, open_file_identity(listing.fd)});
  // By name first, for a load file that cannot be opened for writing; then by what was opened.
  std::string clash = same_file_clash({load_file_name, {}}, inputs);
  LoadFile load_file;
  LoadFile* files[] = {&load_file};
  const std::string_view names[] = {load_file_name};
  std::optional<LoadFileSetFailure> failure = clash.empty()
                                                  ? load_files_open(files, names, inputs)
                                                  : std::optional(LoadFileSetFailure{0, 0, clash});
  if (failure) {
    note_refused(stage, load_file_name, failure);
    text_input_close(listing);
    return;
  }
  stage.files.in_use.push_back(load_file_as_run_file(load_file));
  run_usage_pass(stage, listing, load_file, load_file_name, pipeline);
}

}  // namespace

void run_usage_stage(UsageStage& stage, Pipeline& pipeline) {
  run_pass_of(stage, form_listing, form_file, pipeline);
  run_pass_of(stage, report_listing, report_file, pipeline);
}

void run_usage_pass(UsageStage& stage, TextInput& listing, LoadFile& load_file,
                    std::string_view load_file_name, Pipeline& pipeline) {
  UsageScreen screen;
  start_usage_screen(stage.console, screen, stage.passes == 0, load_file_name);
  // Built before the workers look up in it side by side.
  names_build_index(stage.column_names);
  UsageSteps steps{stage, screen, {&load_file}};
  run_pipeline(listing, pipeline, steps);
  show_usage_screen(stage.console, screen);
  ++stage.passes;
  text_input_close(listing);
  load_file_close(load_file);
  note_failure(stage.files, listing.name, listing.error);
  note_failure(stage.files, load_file.name, load_file.error);
}
