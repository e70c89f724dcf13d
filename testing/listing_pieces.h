// The pieces of a listing, two ways: as the program reads them (blocks cut into pieces), and
// by the rules alone, the plain way, for the tests to compare against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/text_blocks.h"
#include "files/text_input.h"

using Pieces = std::vector<std::string>;

// The pieces of the open input, read in blocks of the given sizes as a pass reads them; the
// input's error is left in input.error.
Pieces pieces_read(TextInput& input, const BlockSizes& sizes = {});

// The pieces of a file's bytes by the rules: carriage returns dropped wherever they stand, a
// Ctrl-Z ends the input, and each piece ends after its line feed, after its 76th character or
// at the end. When a read error ended the input after these bytes, the piece being read is
// lost: a last piece shorter than 76 characters without a line feed.
Pieces reference_pieces(std::string_view bytes, bool ended_by_read_error = false);

// The bytes as far as a Ctrl-Z, which ends the input.
std::string_view before_ctrl_z(std::string_view bytes);
