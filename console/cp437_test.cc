// Tests of the code page 437 glyphs and their ASCII stand-ins.
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// These tests check the three byte mappings of code page 437 against literal glyph strings and
// against each other. This helper joins the UTF-8 glyphs of a byte range, both ends included, so
// that a whole block can be compared with one readable string. The loops count in int and narrow
// at the call, since an 8-bit counter could never reach 256 and end.
std::string utf8_of_range(int from, int to) {
  std::string text;
  for (int byte = from; byte <= to; ++byte) {
    text += cp437_utf8(static_cast<std::uint8_t>(byte));
  }
  return text;
}

// Decodes one UTF-8 sequence of one to three bytes; 0xFFFFFFFF when it is not well formed.
char32_t decode_utf8(std::string_view text) {
  // Plain char may be signed, so bytes from 0x80 up are made unsigned before they are masked and
  // compared.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
  const char32_t bad = 0xFFFFFFFF;
  if (text.size() == 1 && byte(0) < 0x80) {
    return byte(0);
  }
  if (text.size() == 2 && (byte(0) & 0xE0) == 0xC0 && continuation(1)) {
    char32_t c = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    // A value that would fit in one byte is an overlong form and is refused: C1 81 would decode to
    // 0x41.
    return c >= 0x80 ? c : bad;
  }
  if (text.size() == 3 && (byte(0) & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
    // For E2 98 BA the parts are 0x2000, 0x600 and 0x3A, which give 0x263A, the glyph of byte 1.
    char32_t c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return c >= 0x800 ? c : bad;
  }
  return bad;
}

TEST(Cp437, LowCodesAreGraphicGlyphs) {
  EXPECT_EQ(cp437_utf8(0), " ");
  EXPECT_EQ(utf8_of_range(1, 31), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
  EXPECT_EQ(cp437_utf8(127), "⌂");
  EXPECT_EQ(cp437_code_point(1), U'\u263A');
  EXPECT_EQ(cp437_code_point(31), U'\u25BC');
}

TEST(Cp437, AsciiIsItself) {
  for (int byte = 32; byte < 127; ++byte) {
    EXPECT_EQ(cp437_utf8(static_cast<std::uint8_t>(byte)), std::string(1, static_cast<char>(byte)));
  }
}

TEST(Cp437, HighHalf) {
  EXPECT_EQ(utf8_of_range(128, 175), "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»");
  EXPECT_EQ(utf8_of_range(176, 223), "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀");
  EXPECT_EQ(utf8_of_range(224, 254), "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■");
  // Byte 255 is checked by its bytes because a no-break space cannot be told from a blank in a
  // literal.
  EXPECT_EQ(cp437_utf8(255), "\xC2\xA0");  // a no-break space
}

TEST(Cp437, EveryGlyphIsWellFormedAndNoControlCode) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    auto code = static_cast<std::uint8_t>(byte);
    char32_t c = decode_utf8(cp437_utf8(code));
    // A malformed sequence decodes to 0xFFFFFFFF, which is no code point, so this also checks that
    // the UTF-8 is well formed.
    EXPECT_EQ(c, cp437_code_point(code)) << byte;
    // Neither C0 nor C1 controls nor DEL: no glyph can start a terminal control sequence.
    EXPECT_GE(c, U'\x20') << byte;
    EXPECT_FALSE(c >= 0x7F && c <= 0x9F) << byte;
    // Byte 0 shows the same blank as byte 32, so it is left out of the check for distinct glyphs.
    if (byte != 0) {
      EXPECT_TRUE(seen.insert(c).second) << "glyph of " << byte << " is not distinct";
    }
  }
}

TEST(Cp437, AsciiStandIns) {
  const std::string boxes = "│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌";
  std::string ascii;
  for (int byte = 179; byte <= 218; ++byte) {
    ascii += cp437_ascii(static_cast<std::uint8_t>(byte));
  }
  EXPECT_EQ(utf8_of_range(179, 218), boxes);
  EXPECT_EQ(ascii, "|++++++|+++++++++-++++++++=+++++++++++++");
  EXPECT_EQ(cp437_ascii('A'), 'A');
  EXPECT_EQ(cp437_ascii(' '), ' ');
  EXPECT_EQ(cp437_ascii('~'), '~');
  EXPECT_EQ(cp437_ascii(0), ' ');
  EXPECT_EQ(cp437_ascii(255), ' ');
  for (int byte : {1, 7, 8, 9, 10, 13, 27, 31, 127, 128, 155, 176, 219, 224, 254}) {
    EXPECT_EQ(cp437_ascii(static_cast<std::uint8_t>(byte)), '?') << byte;
  }
}

TEST(Cp437, AsciiStandInsArePrintable) {
  for (int byte = 0; byte < 256; ++byte) {
    char c = cp437_ascii(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << byte;
  }
}

}  // namespace
