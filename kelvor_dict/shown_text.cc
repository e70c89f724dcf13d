// Every output escapes by one of these, so that a name shows the same wherever it is shown.
#include "kelvor_dict/shown_text.h"

#include <algorithm>

namespace {

// Makes text fit to show in two ways: backslash escapes, with quotes where a field needs them, or
// a visible symbol in place of each control byte. Both work byte by byte and append to a string;
// the functions that return a string wrap the appending ones.
void add_hex_escape(std::string& out, unsigned char c) {
  constexpr char hex[] = "0123456789abcdef";
  out += "\\x";
  // The high four bits, then the low: 0x1B becomes \x1b.
  out += hex[c >> 4];
  out += hex[c & 15];
}

bool needs_quotes(std::string_view utf8, std::initializer_list<std::string_view> separators) {
  bool special = std::any_of(utf8.begin(), utf8.end(), [](char c) {
    return control_byte(static_cast<unsigned char>(c)) || c == '\\' || c == '"';
  });
  return special || std::any_of(separators.begin(), separators.end(), [&](std::string_view s) {
           // An empty separator is skipped, as it would be found in every text and quote them all.
           return !s.empty() && utf8.find(s) != std::string_view::npos;
         });
}

}  // namespace

void add_terminal_text(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    if (control_byte(static_cast<unsigned char>(c))) {
      add_hex_escape(out, static_cast<unsigned char>(c));
    } else {
      if (c == '\\') {
        // Doubled, so that a backslash in the text can't be taken for the start of an escape.
        out += '\\';
      }
      out += c;
    }
  }
}

std::string terminal_text(std::string_view utf8) {
  std::string out;
  add_terminal_text(out, utf8);
  return out;
}

std::string terminal_field(std::string_view utf8,
                           std::initializer_list<std::string_view> separators) {
  // Unquoted text can be copied as it is: needs_quotes has ruled out whatever would be escaped.
  return needs_quotes(utf8, separators) ? quoted_terminal_text(utf8) : std::string(utf8);
}

std::string quoted_terminal_text(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') {
      out += "\\\"";
    } else {
      add_terminal_text(out, std::string_view(&c, 1));
    }
  }
  return out + "\"";
}

void add_visible_controls(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    if (!control_byte(byte)) {
      out += c;
      continue;
    }
    // U+2400 + byte, or U+2421 for DEL: E2 90 80+x in UTF-8.
    unsigned code = byte == 0x7F ? 0x21 : byte;
    // A tab (0x09) becomes E2 90 89, and DEL becomes E2 90 A1.
    out += '\xE2';
    out += '\x90';
    out += static_cast<char>(0x80 + code);
  }
}

std::string visible_controls(std::string_view utf8) {
  std::string out;
  add_visible_controls(out, utf8);
  return out;
}
