// Tests of the formatting of %d, %s and %c with flags, widths and precisions.
#include "console/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// format_text appends, so each call starts from an empty string and a check sees only its own
// output.
std::string format(std::string_view pattern, std::initializer_list<PrintArg> args) {
  std::string out;
  format_text(out, pattern, args);
  return out;
}

TEST(Format, Conversions) {
  using namespace std::string_literals;
  EXPECT_EQ(format("%d", {7}), "7");
  EXPECT_EQ(format("%d", {-32768}), "-32768");
  EXPECT_EQ(format("%d", {40000LL}), "40000");
  EXPECT_EQ(format("%-3d|", {1}), "1  |");
  // A width is only a minimum: four digits in a field of three are printed whole.
  EXPECT_EQ(format("%-3d|", {1000}), "1000|");
  EXPECT_EQ(format("%8s|", {"ab"}), "      ab|");
  EXPECT_EQ(format("%8s|", {"abcdefghij"}), "abcdefghij|");
  EXPECT_EQ(format("%-4s|", {"ab"}), "ab  |");
  EXPECT_EQ(format("%1s|", {""}), " |");
  EXPECT_EQ(format("%.2s|", {"abc"}), "ab|");
  EXPECT_EQ(format("%12s: x", {"./kelvor"}), "    ./kelvor: x");
  // An integer argument also serves %c, 65 giving "A". The expected literal is split because
  // "\xcdA" would read the A as another hex digit.
  EXPECT_EQ(format("%c%c", {'\xcd', 65}),
            "\xcd"
            "A");
  EXPECT_EQ(format("100%%", {}), "100%");
  // The explicit length of 3 carries the text past its zero byte, where a plain const char* would
  // end after "a".
  EXPECT_EQ(format("%s", {std::string_view("a\0b", 3)}), "a\0b"s);
}

TEST(Format, OddFormatsDoNotCrash) {
  EXPECT_EQ(format("%d %d", {1}), "1 ");
  EXPECT_EQ(format("%q", {1}), "%q");
  EXPECT_EQ(format("%", {}), "%");
  // An argument of the wrong kind formats as nothing, as a missing one does.
  EXPECT_EQ(format("%d", {"text"}), "");
}

}  // namespace
