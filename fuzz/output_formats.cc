// Small recursive checkers, enough to tell a document a reader would refuse from one it reads.
#include "fuzz/output_formats.h"

#include <cstdint>
#include <vector>

namespace {

// The code point at `at`, advancing past it; -1 for a byte that starts no valid sequence.
long next_code_point(std::string_view text, std::size_t& at) {
  // Bytes are compared as unsigned, since a plain char may be negative from 0x80 up and would then
  // pass the ASCII test below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // The lead byte gives the length. Continuation bytes (0x80 to 0xBF) get 0, and so do 0xC0 and
  // 0xC1, which could only start an overlong form of an ASCII character.
  std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (size == 0 || lead > 0xF4 || at + size > text.size()) {
    return -1;
  }
  // The mask keeps the lead's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four. E2 82 AC
  // gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
  long code = lead & (0x3F >> (size - 1));
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return -1;
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by sequence length, so that overlong forms are refused: E0 80 80 decodes to 0, below
  // the 0x800 that three bytes must reach. The upper bound is still needed for a lead of F4, as F4
  // 90 80 80 gives 0x110000.
  constexpr long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[size] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return -1;
  }
  // `at` moves only on success, so after a -1 it still points at the lead byte.
  at += size;
  return code;
}

// Surrogates and codes above 0x10FFFF pass here: next_code_point has already refused them in text,
// and reference_at tests for them itself.
bool xml_char(long code) {
  return code == 0x9 || code == 0xA || code == 0xD ||
         (code >= 0x20 && code != 0xFFFE && code != 0xFFFF);
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == ':' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

std::string at_offset(const char* what, std::size_t at) {
  return std::string(what) + " at byte " + std::to_string(at);
}

// An entity or character reference from `at`, the '&'; the offset after its ';'.
bool reference_at(std::string_view text, std::size_t& at) {
  // At most 11 characters may stand between '&' and ';', so a stray '&' is not paired with a
  // distant semicolon. The longest code point in hexadecimal, "#x10FFFF", takes 8.
  std::size_t end = text.find(';', at);
  if (end == std::string_view::npos || end - at > 12) {
    return false;
  }
  std::string_view body = text.substr(at + 1, end - at - 1);
  // `at` moves before the body is judged, so it may have passed a reference that is then refused;
  // xml_fault keeps the offset of the '&' for its message.
  at = end + 1;
  for (std::string_view known : {"amp", "lt", "gt", "quot", "apos"}) {
    if (body == known) {
      return true;
    }
  }
  if (body.size() < 2 || body[0] != '#') {
    return false;
  }
  // Only a lower-case x marks hexadecimal. In "&#X41;" the X is taken for a decimal digit and
  // refused.
  bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) {
    return false;
  }
  long code = 0;
  for (char c : digits) {
    int value = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
    // Testing before the multiplication keeps `code` from overflowing however many digits follow.
    // The last digit can still carry it past 0x10FFFF, hence the test on return.
    if (value < 0 || code > 0x10FFFF) {
      return false;
    }
    code = code * (hex ? 16 : 10) + value;
  }
  return xml_char(code) && !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
}

// A recursive descent over `text`. Each parsing method starts at `at` and, on success, leaves it
// just past what it read; on failure `at` stays where reading stopped, which json_fault reports.
// No method moves `at` beyond text.size(), where substr in literal() would throw.
struct Json {
  std::string_view text;
  std::size_t at = 0;
  int depth = 0;

  void blanks() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
      ++at;
    }
  }
  // A failed match moves nothing, so callers can try alternatives in turn or ignore the result for
  // an optional part. Nothing checks what follows the word: in "truex" the x is left for the
  // caller to refuse.
  bool literal(std::string_view word) {
    if (text.substr(at, word.size()) != word) {
      return false;
    }
    at += word.size();
    return true;
  }
  bool string() {
    if (at >= text.size() || text[at] != '"') {
      return false;
    }
    for (++at; at < text.size();) {
      char c = text[at];
      if (c == '"') {
        ++at;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return false;
      }
      if (c == '\\') {
        if (++at >= text.size()) {
          return false;
        }
        char e = text[at];
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i) {
            // Past the end, 'g' serves as a character that is no hexadecimal digit, so a truncated
            // escape fails the same test as a malformed one.
            char h = at + i < text.size() ? text[at + i] : 'g';
            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))) {
              return false;
            }
          }
          // `at` is on the 'u', so five steps pass it and its four digits.
          at += 5;
        } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
          ++at;
        } else {
          return false;
        }
      } else if (next_code_point(text, at) < 0) {
        return false;
      }
    }
    return false;
  }
  bool number() {
    std::size_t begin = at;
    literal("-");
    auto digits = [&] {
      std::size_t from = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        ++at;
      }
      return at > from;
    };
    // A leading zero stands alone: "012" reads as 0 and leaves "12", which the caller refuses as
    // text after the value or as a missing comma. The branch is empty because literal() has
    // already advanced.
    if (literal("0")) {
    } else if (!digits()) {
      return false;
    }
    if (literal(".") && !digits()) {
      return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      // The minus is tried only when there was no plus, so "1e+-5" fails for want of digits.
      if (!literal("+")) {
        literal("-");
      }
      if (!digits()) {
        return false;
      }
    }
    return at > begin;
  }
  // Called with `at` on the opening bracket. The closing one is accepted right after it or after
  // an item, but not after a comma: in "[1,]" the second call of `item` meets ']' and fails.
  template <typename Item>
  bool sequence(char close, Item&& item) {
    ++at;
    blanks();
    if (literal(std::string_view(&close, 1))) {
      return true;
    }
    while (true) {
      if (!item()) {
        return false;
      }
      blanks();
      if (literal(std::string_view(&close, 1))) {
        return true;
      }
      if (!literal(",")) {
        return false;
      }
      blanks();
    }
  }
  bool value() {
    // The limit bounds the recursion, and with it the stack: 200 values may be nested, the
    // outermost included. This early return leaves `depth` raised, which does no harm because a
    // false result ends the whole parse.
    if (++depth > 200 || at >= text.size()) {
      return false;
    }
    bool good;
    char c = text[at];
    if (c == '{') {
      good = sequence('}', [&] {
        if (!string()) {
          return false;
        }
        blanks();
        if (!literal(":")) {
          return false;
        }
        blanks();
        return value();
      });
    } else if (c == '[') {
      good = sequence(']', [&] { return value(); });
    } else if (c == '"') {
      good = string();
    } else {
      good = literal("true") || literal("false") || literal("null") || number();
    }
    --depth;
    return good;
  }
};

// The cells of a table row: its pipes that no backslash escapes, less the one at each end.
std::size_t cells_of(std::string_view row) {
  // Rows come from markdown_fault and start with '|', so there is at least one pipe and the
  // subtraction cannot wrap. "| a \| b | c |" has three unescaped pipes and so two cells.
  std::size_t pipes = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\\') {
      ++i;
    } else if (row[i] == '|') {
      ++pipes;
    }
  }
  return pipes - 1;
}

}  // namespace

std::string xml_text_fault(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t begin = at;
    long code = next_code_point(text, at);
    if (code < 0) {
      return at_offset("not UTF-8", begin);
    }
    if (!xml_char(code)) {
      return at_offset("a character XML does not allow", begin);
    }
  }
  return {};
}

std::string xml_fault(std::string_view document) {
  // Once the text is known to be UTF-8, the loop below can go byte by byte: no byte of a longer
  // sequence equals '<', '&' or another ASCII character.
  if (std::string fault = xml_text_fault(document); !fault.empty()) {
    return fault;
  }
  // The names of the elements not yet closed, innermost last, as views into `document`.
  std::vector<std::string_view> open;
  int roots = 0;
  for (std::size_t at = 0; at < document.size();) {
    char c = document[at];
    if (c == '&') {
      std::size_t begin = at;
      if (!reference_at(document, at)) {
        return at_offset("an '&' that starts no reference", begin);
      }
      continue;
    }
    if (c != '<') {
      if (open.empty() && c != ' ' && c != '\n' && c != '\r' && c != '\t') {
        return at_offset("text outside the root element", at);
      }
      ++at;
      continue;
    }
    std::string_view rest = document.substr(at);
    // Comments and processing instructions have their own terminators, so a '>' inside them does
    // not end them.
    std::string_view close = rest.starts_with("<!--") ? "-->" : rest.starts_with("<?") ? "?>" : ">";
    std::size_t end = document.find(close, at + 1);
    if (end == std::string_view::npos) {
      return at_offset("a tag without its end", at);
    }
    std::string_view tag = document.substr(at + 1, end - at - 1);
    // `at` is now past the tag, so the faults reported below give the offset after its end.
    at = end + close.size();
    if (close != ">" || tag.starts_with('!')) {
      continue;  // a comment, a processing instruction, the DOCTYPE
    }
    bool closing = tag.starts_with('/');
    bool empty = tag.ends_with('/');
    std::string_view body = tag.substr(closing ? 1 : 0);
    std::size_t name_end = 0;
    while (name_end < body.size() && name_char(body[name_end])) {
      ++name_end;
    }
    std::string_view name = body.substr(0, name_end);
    if (name.empty()) {
      return at_offset("a tag without a name", at);
    }
    if (closing) {
      // An end tag must match the innermost open element: in "<a><b></a>" the "</a>" meets b and
      // is refused.
      if (open.empty() || open.back() != name) {
        return at_offset("an end tag that closes no open element", at);
      }
      open.pop_back();
    } else if (!empty) {
      // `roots` rises only when no element is open. An empty element at the top is counted below
      // without this test, and the final roots == 1 catches a surplus one.
      if (open.empty() && ++roots > 1) {
        return at_offset("a second root element", at);
      }
      open.push_back(name);
    } else if (open.empty()) {
      ++roots;
    }
  }
  return open.empty() && roots == 1 ? std::string() : "elements left open or no root";
}

std::string json_fault(std::string_view document) {
  Json json{document};
  json.blanks();
  if (!json.value()) {
    return at_offset("not JSON", json.at);
  }
  json.blanks();
  return json.at == document.size() ? std::string() : at_offset("text after the value", json.at);
}

std::string markdown_fault(std::string_view document) {
  for (std::size_t at = 0; at < document.size();) {
    std::size_t begin = at;
    long code = next_code_point(document, at);
    if (code < 0) {
      return at_offset("not UTF-8", begin);
    }
    if ((code < 0x20 && code != '\n') || code == 0x7F) {
      return at_offset("a control character", begin);
    }
  }
  // Zero means that no table is open. The first row starting with a pipe sets the count, the
  // delimiter row and the others must match it, and a line without a leading pipe ends the table.
  std::size_t heading_cells = 0;
  for (std::size_t begin = 0, line_number = 1; begin < document.size(); ++line_number) {
    std::size_t end = document.find('\n', begin);
    std::string_view line = document.substr(begin, end - begin);
    // On a last line without a line feed, substr has clipped the oversized length, and `begin` at
    // the size ends the loop.
    begin = end == std::string_view::npos ? document.size() : end + 1;
    if (!line.starts_with('|')) {
      heading_cells = 0;
      continue;
    }
    if (heading_cells == 0) {
      heading_cells = cells_of(line);
    } else if (cells_of(line) != heading_cells) {
      return "line " + std::to_string(line_number) + ": a table row of " +
             std::to_string(cells_of(line)) + " cells under a heading of " +
             std::to_string(heading_cells);
    }
  }
  return {};
}
