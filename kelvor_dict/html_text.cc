// Escaping is done byte by byte on UTF-8: every byte that needs it is ASCII, so the bytes of
// a character outside ASCII pass through whole.
#include "kelvor_dict/html_text.h"

#include <cstring>

#include "kelvor_dict/shown_text.h"

namespace {

// Capital digits keep small letters out of every result of add_file_part, so two of its parts
// cannot differ in letter case alone.
constexpr char hex_digits[] = "0123456789ABCDEF";

}  // namespace

void add_html(std::string& out, std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (control_byte(byte)) {
          add_visible_controls(out, std::string_view(&c, 1));
        } else {
          out += c;
        }
    }
  }
}

void add_js_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 end a line in older JavaScript: E2 80 A8 and E2 80 A9.
    bool separator = byte == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                     (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
    if (separator) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // The loop's own ++i steps over the third byte.
      i += 2;
    } else if (byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\' || byte == '<' ||
               byte == '>' || byte == '&' || byte == '\'') {
      out += {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 15]};
    } else {
      out += text[i];
    }
  }
  out += '"';
}

void add_file_part(std::string& out, std::string_view name) {
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
      out += c;
    } else {
      // An underscore is escaped too, as _5F, so an _ in the result always starts an escape:
      // C_55ST gives C_5F55ST, while CUST stays CUST.
      out += {'_', hex_digits[byte >> 4], hex_digits[byte & 15]};
    }
  }
}

std::string_view shown_name(std::string_view name) {
  std::size_t begin = name.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    return {};
  }
  // A byte that is no blank exists here, so the search from the end succeeds: "  CUST  " has begin
  // 2 and last 5, a length of 4.
  return name.substr(begin, name.find_last_not_of(' ') - begin + 1);
}

int compare_folded(std::string_view a, std::string_view b) {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    unsigned char x = folded(static_cast<unsigned char>(a[i]));
    unsigned char y = folded(static_cast<unsigned char>(b[i]));
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  // The shared length is equal when folded, so the shorter name comes first.
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  // Names equal but for letter case are told apart by their stored bytes, AB before Ab before ab.
  // Zero is left for identical names, which gives a sort one fixed order.
  return a.compare(b);
}
