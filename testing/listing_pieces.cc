// The pieces of a listing as the program reads them and by the rules.
#include "testing/listing_pieces.h"

#include <algorithm>

// Cuts a listing into pieces in two independent ways whose results tests can compare. The first
// drives the real reader: it takes blocks until an empty one comes, and take_piece moves `at`
// through each block, giving an empty piece when there is nothing to keep. The second works on the
// whole text at once, without blocks, so block edges cannot affect it.
Pieces pieces_read(TextInput& input, const BlockSizes& sizes) {
  TextBlocks blocks;
  blocks.sizes = sizes;
  text_blocks_restart(blocks);
  Pieces pieces;
  for (std::span<char> block = read_block(input, blocks); !block.empty();
       block = read_block(input, blocks)) {
    for (std::size_t at = 0, end = block.size(); at < end;) {
      std::string_view piece = take_piece(block.data(), at, end);
      if (!piece.empty()) {
        pieces.emplace_back(piece);
      }
    }
  }
  return pieces;
}

std::string_view before_ctrl_z(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\x1A'));
}

Pieces reference_pieces(std::string_view bytes, bool ended_by_read_error) {
  std::string text;
  for (char c : before_ctrl_z(bytes)) {
    if (c != '\r') {
      text += c;
    }
  }
  Pieces pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    std::size_t size = lf == std::string::npos ? text.size() - at : lf - at + 1;
    size = std::min(size, piece_size);
    pieces.push_back(text.substr(at, size));
    at += size;
  }
  bool cut_short =
      !pieces.empty() && pieces.back().size() < piece_size && pieces.back().back() != '\n';
  // A Ctrl-Z ends the input before the error is met, hence the comparison of sizes. After an
  // error, AB, LF, CD leaves just the piece AB, LF; with a Ctrl-Z after CD, the piece CD is kept.
  if (ended_by_read_error && before_ctrl_z(bytes).size() == bytes.size() && cut_short) {
    pieces.pop_back();
  }
  return pieces;
}
