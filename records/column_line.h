// A line of the column listing read at its fixed positions (records/listing_fields.h): which
// lines are read at all, the fields of a line, and what kind of line it is.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "files/text_input.h"
#include "records/listing_fields.h"

// The heading line holds this word where a name stands.
inline constexpr std::string_view heading_word = "Name";

// The positions 0 up to here hold every field.
inline constexpr std::size_t fields_end = std::max(
    {name_field.end(), type_field.end(), length_field.end(), table_field.end(), key_field.end()});

static_assert(name_field.width == blank_name.size() && table_field.width == blank_name.size());
static_assert(heading_word.size() <= name_field.width);
static_assert(fields_end <= continuation_at && continuation_at <= expression_at,
              "the texts start behind the fields");
static_assert(expression_at < piece_size, "a piece reaches the expression");

using ColumnName = std::array<char, name_field.width>;

// A line is read when it begins with blanks up to its name and is not the heading.
inline constexpr std::string_view blanks_before_name = blank_name.substr(0, name_field.at);
static_assert(name_field.at <= blank_name.size());
inline bool accepted(std::string_view piece) {
  return piece.size() >= name_field.at && piece.substr(0, name_field.at) == blanks_before_name &&
         piece.substr(name_field.at, heading_word.size()) != heading_word;
}

// An accepted piece read at its fixed positions. A piece without a line feed reads as the
// same line with one, and positions at or past the line feed read as blanks, so that a field
// never holds a line feed.
struct ColumnLine {
  std::string_view text;  // the piece without its line feed
  const char* fields;     // positions up to fields_end: the piece itself when it reaches that far
  char padded[fields_end];

  explicit ColumnLine(std::string_view piece) {
    text = piece.substr(0, piece.size() - (piece.back() == '\n' ? 1 : 0));
    if (text.size() >= fields_end) {
      fields = text.data();
    } else {
      std::memset(padded, ' ', sizeof padded);
      std::memcpy(padded, text.data(), text.size());
      fields = padded;
    }
  }
  ColumnLine(const ColumnLine&) = delete;

  std::string_view field(Field field) const { return {fields + field.at, field.width}; }
  std::string_view name() const { return field(name_field); }
  std::string_view table() const { return field(table_field); }
  std::string_view key() const { return field(key_field); }
  // Everything from `at` up to the line's last character before its line feed.
  std::string_view text_from(std::size_t at) const {
    return at < text.size() ? text.substr(at) : std::string_view();
  }
  // A first line this long carries the start of an expression, and its record stays open;
  // a line this long also has its echo cleared from the screen.
  bool reaches_expression() const { return text.size() > expression_at; }
  bool reaches_continuation() const { return text.size() > continuation_at; }
};

inline std::string_view name_of(const ColumnName& name) {
  return {name.data(), name.size()};
}

// A line whose name is neither blank nor the current column's starts a column; any other
// line belongs to the current column.
inline bool starts_column(std::string_view name, const std::optional<ColumnName>& current) {
  return name != blank_name && (!current || name != name_of(*current));
}

enum class ColumnLineKind { first, table, continuation, plain };

inline ColumnLineKind kind_of(const ColumnLine& line, const std::optional<ColumnName>& current) {
  if (starts_column(line.name(), current)) {
    return ColumnLineKind::first;
  }
  if (line.table() != blank_name) {
    return ColumnLineKind::table;
  }
  return line.reaches_continuation() ? ColumnLineKind::continuation : ColumnLineKind::plain;
}
