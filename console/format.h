// printf-style formatting of byte strings, for what the console prints.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// One argument of a format: an integer, a text or a single character.
struct PrintArg {
  enum class Kind { integer, text, character };
  Kind kind;
  long long integer = 0;
  std::string_view text;
  char character = 0;

  PrintArg(int value) : kind(Kind::integer), integer(value) {}
  PrintArg(long value) : kind(Kind::integer), integer(value) {}
  PrintArg(long long value) : kind(Kind::integer), integer(value) {}
  PrintArg(std::string_view value) : kind(Kind::text), text(value) {}
  PrintArg(const char* value) : kind(Kind::text), text(value) {}
  PrintArg(const std::string& value) : kind(Kind::text), text(value) {}
  PrintArg(char value) : kind(Kind::character), character(value) {}
};

// Appends the formatted text to `out`. Supports %d, %s and %c with the '-' flag, a width and,
// for %s, a precision; "%%" gives a percent sign. A missing argument formats as nothing; an
// unknown conversion is copied as it stands.
void format_text(std::string& out, std::string_view format, std::initializer_list<PrintArg> args);
