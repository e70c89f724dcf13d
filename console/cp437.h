// Code page 437, the character set of every text on the screen, and the glyphs that show its
// bytes on a terminal.
#pragma once

#include <cstdint>
#include <string_view>

// The Unicode code point of the byte's glyph. Codes 1 to 31 and 127 are the PC's graphic
// glyphs (1 is ☺, 31 is ▼, 127 is ⌂), not control codes; 0 is a blank.
char32_t cp437_code_point(std::uint8_t byte);

// The byte's glyph in UTF-8, one to three bytes.
std::string_view cp437_utf8(std::uint8_t byte);

// A stand-in for the byte's glyph where the terminal cannot show Unicode: printable ASCII as
// it is, '+' for corners and junctions, '-' and '=' for single and double horizontal lines,
// '|' for vertical lines, a blank for 0 and 255 (a no-break space), '?' for the rest.
char cp437_ascii(std::uint8_t byte);
