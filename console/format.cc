// printf-style formatting of byte strings, for the console and the messages.
#include "console/format.h"

#include <charconv>
#include <cstddef>

namespace {

// Formatting walks the format once, copying plain text and handling each '%' in turn: it is parsed
// into this struct, the next argument is turned into text, and that text is cut, padded and
// appended to the output. A precision of npos means none was given, and as no text is longer than
// that, nothing is cut. A type of 0 means the format ended before naming one.
struct Conversion {
  bool left_align = false;
  std::size_t width = 0;
  std::size_t precision = std::string_view::npos;
  char type = 0;
};

// Reads a conversion after its '%'; returns the index just past it.
std::size_t parse_conversion(std::string_view format, std::size_t at, Conversion& conversion) {
  while (at < format.size() && format[at] == '-') {
    conversion.left_align = true;
    ++at;
  }
  // A leading 0 is just a digit of the width, so "%05d" pads with blanks to 5.
  while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
    conversion.width = conversion.width * 10 + static_cast<std::size_t>(format[at] - '0');
    ++at;
  }
  if (at < format.size() && format[at] == '.') {
    ++at;
    // A dot without digits means precision 0, so "%.s" prints nothing.
    conversion.precision = 0;
    while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
      conversion.precision = conversion.precision * 10 + static_cast<std::size_t>(format[at] - '0');
      ++at;
    }
  }
  if (at < format.size()) {
    conversion.type = format[at++];
  }
  return at;
}

// The width is a minimum: longer text goes out whole.
void append_padded(std::string& out, std::string_view text, const Conversion& conversion) {
  std::size_t padding = conversion.width > text.size() ? conversion.width - text.size() : 0;
  if (!conversion.left_align) {
    out.append(padding, ' ');
  }
  out.append(text);
  if (conversion.left_align) {
    out.append(padding, ' ');
  }
}

// The result may point into scratch, so the caller must keep that alive until the text is
// appended. An argument whose kind does not match gives an empty text, which is still padded:
// "%4d" with a text prints four blanks.
std::string_view text_of(const PrintArg& arg, char type, char (&scratch)[24]) {
  if (type == 'd' && arg.kind == PrintArg::Kind::integer) {
    auto result = std::to_chars(scratch, scratch + sizeof scratch, arg.integer);
    return {scratch, static_cast<std::size_t>(result.ptr - scratch)};
  }
  if (type == 's' && arg.kind == PrintArg::Kind::text) {
    return arg.text;
  }
  if (type == 'c' && arg.kind == PrintArg::Kind::character) {
    scratch[0] = arg.character;
    return {scratch, 1};
  }
  if (type == 'c' && arg.kind == PrintArg::Kind::integer) {
    scratch[0] = static_cast<char>(arg.integer);
    return {scratch, 1};
  }
  return {};
}

}  // namespace

// Output is added after what out already holds. Missing arguments print as empty text, and surplus
// ones are ignored.
void format_text(std::string& out, std::string_view format, std::initializer_list<PrintArg> args) {
  const PrintArg* next = args.begin();
  std::size_t at = 0;
  while (at < format.size()) {
    std::size_t percent = format.find('%', at);
    if (percent == std::string_view::npos) {
      out.append(format.substr(at));
      return;
    }
    out.append(format.substr(at, percent - at));
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      out.push_back('%');
      at = percent + 2;
      continue;
    }
    Conversion conversion;
    std::size_t end = parse_conversion(format, percent + 1, conversion);
    // An unknown conversion is copied as written and takes no argument: "%5x" prints "%5x", and a
    // lone '%' at the end prints itself.
    if (conversion.type != 'd' && conversion.type != 's' && conversion.type != 'c') {
      out.append(format.substr(percent, end - percent));
      at = end;
      continue;
    }
    char scratch[24];
    std::string_view text;
    if (next != args.end()) {
      text = text_of(*next++, conversion.type, scratch);
    }
    // Precision applies to texts only, and before padding: "%-5.2s" with "abcd" gives "ab" and
    // three blanks.
    if (conversion.type == 's' && conversion.precision < text.size()) {
      text = text.substr(0, conversion.precision);
    }
    append_padded(out, text, conversion);
    at = end;
  }
}
