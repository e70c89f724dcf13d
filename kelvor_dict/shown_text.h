// Text from the load files made safe for where it is shown: a terminal, which would act on
// control characters (a title, a colour, the cursor moved), and formats that cannot carry
// them at all (Graphviz labels, whose SVG is XML; Markdown, whose HTML may be XML too).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// For a terminal: control characters (0x00-0x1F, 0x7F) as \xHH in lower-case hexadecimal,
// and the backslash as \\, so that what is shown reads back to one text only.
std::string terminal_text(std::string_view utf8);
void add_terminal_text(std::string& out, std::string_view utf8);

// As terminal_text, inside double quotes (a quote shown as \").
std::string quoted_terminal_text(std::string_view utf8);
// Quoted when the text holds a control character, a backslash, a double quote or one of
// `separators`, so that a line of fields stays one reading: a field that holds ": " or " -> "
// is quoted in a line that uses them. Else the text as it is.
std::string terminal_field(std::string_view utf8,
                           std::initializer_list<std::string_view> separators);

// Control characters as the visible characters that stand for them: U+2400-U+241F for
// 0x00-0x1F, U+2421 for 0x7F.
void add_visible_controls(std::string& out, std::string_view utf8);
std::string visible_controls(std::string_view utf8);

inline bool control_byte(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}
