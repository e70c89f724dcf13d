// The listings are read through kelvor's own reader (files/text_blocks.h) and line layouts
// (records/column_line.h, records/selection_line.h), so that a piece, a column's first line
// and a selection line are what kelvor took them for.
#include "kelvor_dict/listing_lines.h"

#include <cerrno>
#include <optional>

#include "files/text_blocks.h"
#include "files/text_input.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/load_records.h"
#include "records/column_line.h"
#include "records/selection_line.h"

namespace {

// Each piece with its line's number; a line that goes on past a piece is reported once, unless
// all that goes on is its line feed.
template <typename Visit>
bool for_each_piece(const std::string& path, const CutLine& cut, Visit&& visit) {
  TextInput input;
  if (!text_input_open(input, path)) {
    if (errno == ENOENT) {
      return false;
    }
    fail_with_errno(status_bad_input, path, errno);
  }
  TextBlocks blocks;
  std::uint32_t line = 1;
  bool line_open = false, reported = false;
  for (std::span<char> block; !(block = read_block(input, blocks)).empty();) {
    std::size_t at = 0, end = block.size();
    while (at < end) {
      std::string_view piece = take_piece(block.data(), at, end);
      if (piece.empty()) {
        continue;
      }
      if (line_open && !reported && piece != "\n") {
        cut(line);
        reported = true;
      }
      visit(piece, line);
      line_open = piece.back() != '\n';
      if (!line_open) {
        ++line;
        reported = false;
      }
    }
  }
  text_input_close(input);
  if (input.error != 0) {
    fail_with_errno(status_bad_input, path, input.error);
  }
  return true;
}

}  // namespace

bool scan_column_listing(const std::string& path, std::vector<std::uint32_t>& column_lines,
                         const CutLine& cut) {
  std::optional<ColumnName> current;
  return for_each_piece(path, cut, [&](std::string_view piece, std::uint32_t line) {
    if (!accepted(piece)) {
      return;
    }
    ColumnLine read(piece);
    if (kind_of(read, current) == ColumnLineKind::first) {
      current.emplace();
      std::copy_n(read.name().data(), current->size(), current->data());
      column_lines.push_back(line);
    }
  });
}

bool scan_selection_listing(
    const std::string& path,
    const std::function<void(std::uint32_t, std::string_view, std::string_view)>& used,
    const CutLine& cut) {
  return for_each_piece(path, cut, [&](std::string_view piece, std::uint32_t line) {
    if (std::optional<SelectionLine> read = selection_line(piece)) {
      std::string_view column = read->column;
      if (!column.empty() && column.back() == '\n') {
        column.remove_suffix(1);
      }
      used(line, trim_right(read->owner), trim_right(column));
    }
  });
}
