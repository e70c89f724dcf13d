// Text as each output needs it: code page 437 as UTF-8 and back, Markdown, Graphviz labels and
// tab-separated fields.
#include <gtest/gtest.h>

#include <string>

#include "kelvor_dict/dot_graph.h"
#include "kelvor_dict/json_text.h"
#include "kelvor_dict/markdown_document.h"
#include "kelvor_dict/shown_text.h"
#include "kelvor_dict/utf8_text.h"
#include "kelvor_dict/where_used.h"

namespace {

using namespace std::string_literals;

// Short literals go through one conversion or escape at a time, and the result is compared byte
// for byte with what is expected. The tests share no state, so they may run in any order. Inputs
// that hold a zero byte carry the s suffix, because a plain literal would be cut at that zero when
// it becomes a string or a view.
TEST(Utf8Text, EveryByteThereAndBack) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    all.push_back(static_cast<char>(byte));
  }
  std::string utf8 = utf8_of(all);
  EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(utf8_of("\x80\x82\xE1\xFF"), "\xC3\x87\xC3\xA9\xC3\x9F\xC2\xA0");
  EXPECT_EQ(utf8_of("\xB3\xC9"), "\xE2\x94\x82\xE2\x95\x94");
  // Holds only if the 256 UTF-8 forms all differ: two bytes sharing a form would come back as the
  // same byte.
  EXPECT_EQ(cp437_of(utf8), all);
  EXPECT_EQ(cp437_of("\xE2\x82\xAC"), std::nullopt) << "the euro sign has no byte";
  EXPECT_EQ(cp437_of("\xC3"), std::nullopt);
}

TEST(TextEscapes, Markdown) {
  EXPECT_EQ(markdown_text("CUSTID"), "CUSTID");
  EXPECT_EQ(markdown_text("(QTY * PRICE)"), "(QTY \\* PRICE)");
  EXPECT_EQ(markdown_text("a|b_c`d<e&f[g]h~i#j!k\\l"),
            "a\\|b\\_c\\`d\\<e\\&f\\[g\\]h\\~i\\#j\\!k\\\\l");
  EXPECT_EQ(markdown_text(" a b "), "&#x20;a b&#x20;");
  // A control byte becomes the picture at U+2400 plus its value, so 0x0D gives U+240D; 0x7F has a
  // picture of its own, U+2421.
  EXPECT_EQ(markdown_text("a\x01\r\x7F\0z"s), "a\u2401\u240D\u2421\u2400z");
  EXPECT_EQ(markdown_text("\xC3\xA9"), "\xC3\xA9");
}

TEST(TextEscapes, HeadingAnchors) {
  EXPECT_EQ(heading_anchor("Table CUSTOMER"), "table-customer");
  EXPECT_EQ(heading_anchor("Column A_B-1#$"), "column-a_b-1");
  EXPECT_EQ(heading_anchor("Column \xC3\xA9t\xC3\xA9"), "column-\xC3\xA9t\xC3\xA9");
}

TEST(TextEscapes, GraphvizLabels) {
  EXPECT_EQ(dot_label("CUSTOMER"), "CUSTOMER");
  EXPECT_EQ(dot_label("a\"b\\n"), "a\\\"b\\\\n");
  // The ampersand is escaped even where it opens a ready-made entity, so that the label shows the
  // source text and not the character the entity stands for.
  EXPECT_EQ(dot_label("x&amp;<y>\x01\0\x1b\x7F"s), "x&#38;amp;<y>\u2401\u2400\u241B\u2421");
}

TEST(TextEscapes, TabSeparatedFields) {
  EXPECT_EQ(tsv_field("a\tb\nc\rd\\e f"), "a\\tb\\nc\\rd\\\\e f");
  EXPECT_EQ(tsv_field("\x1b]0;x\x07\0\x7F\xC3\xA9"s), "\\x1b]0;x\\x07\\x00\\x7f\xC3\xA9");
}

TEST(TextEscapes, Terminal) {
  EXPECT_EQ(terminal_text("CUSTID"), "CUSTID");
  EXPECT_EQ(terminal_text("\x1b]0;pwn\x07 a\\b\0\x7F\xC3\xA9"s),
            "\\x1b]0;pwn\\x07 a\\\\b\\x00\\x7f\xC3\xA9");
  EXPECT_EQ(terminal_field("A B", {": ", " -> "}), "A B");
  // The list holds the separators of the line the field goes into: a field containing one is
  // quoted, so that it can't be taken for two fields.
  EXPECT_EQ(terminal_field("A: B", {": ", " -> "}), "\"A: B\"");
  EXPECT_EQ(terminal_field("x -> y", {": ", " -> "}), "\"x -> y\"");
  EXPECT_EQ(terminal_field("say \"hi\"", {}), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(terminal_field("a\x1b", {}), "\"a\\x1b\"");
  EXPECT_EQ(quoted_terminal_text(" x "), "\" x \"");
}

TEST(TextEscapes, VisibleControls) {
  std::string all;
  for (int byte = 0; byte < 0x20; ++byte) {
    all.push_back(static_cast<char>(byte));
  }
  std::string shown = visible_controls(all + "\x7F" + "a");
  EXPECT_EQ(shown.substr(0, 3), "\u2400");
  // A picture takes three UTF-8 bytes, so the one for byte 31 starts at 93 and the one for 0x7F at
  // 96.
  EXPECT_EQ(shown.substr(31 * 3, 3), "\u241F");
  EXPECT_EQ(shown.substr(32 * 3), "\u2421a");
}

TEST(TextEscapes, JsonStrings) {
  EXPECT_EQ(json_string("CUSTID"), "\"CUSTID\"");
  EXPECT_EQ(json_string("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
  EXPECT_EQ(json_string("\t\n\r\x01\x1F\x7F\0"s), "\"\\t\\n\\r\\u0001\\u001f\\u007f\\u0000\"");
  EXPECT_EQ(json_string("\xC3\xA9\xE2\x94\x82\xF0\x9F\x98\x80"),
            "\"\xC3\xA9\xE2\x94\x82\xF0\x9F\x98\x80\"");
  // Bytes that are no UTF-8: a lone continuation, a cut sequence, an overlong form, a
  // surrogate.
  EXPECT_EQ(
      json_string("\x80|\xC3|\xC0\xAF|\xED\xA0\x80|\xE2\x94"),
      "\"\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|"
      "\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

}  // namespace
