// The records as kelvor-dict uses them, from the fields as stored.
#include "kelvor_dict/load_records.h"

#include <charconv>

#include "records/load_record.h"

// Only the blank byte counts as padding, so a NUL or a tab at the end stays. Text of blanks alone
// gives an empty view.
std::string_view trim_right(std::string_view text) {
  std::size_t size = text.size();
  while (size > 0 && text[size - 1] == ' ') {
    --size;
  }
  return text.substr(0, size);
}

const char* parse_column_record(std::string_view line, ColumnRecord& record) {
  ColumnFields fields;
  // The record is written only once the whole line has parsed, so a refused line leaves it as it
  // was.
  if (const char* wrong = parse_column_fields(line, fields)) {
    return wrong;
  }
  record.name = trim_right(fields.name);
  record.type = trim_right(fields.type);
  record.length = trim_right(fields.length);
  // Kept untrimmed: a stored field of two blanks is an expression, a single blank is none.
  record.expression = fields.expression;
  record.has_expression = fields.expression != record_none;
  return nullptr;
}

const char* parse_table_record(std::string_view line, TableRecord& record) {
  TableFields fields;
  if (const char* wrong = parse_table_fields(line, fields)) {
    return wrong;
  }
  record.column = trim_right(fields.column);
  record.table = trim_right(fields.table);
  record.key = fields.key;
  record.has_key = fields.key != record_none;
  return nullptr;
}

const char* parse_usage_record(std::string_view line, UsageRecord& record) {
  UsageFields fields;
  if (const char* wrong = parse_usage_fields(line, fields)) {
    return wrong;
  }
  record.owner = trim_right(fields.owner);
  // Taken before the trimming, which would lose it: "CUSTID  " is 8 wide, "CUS" 3.
  record.column_width = fields.column.size();
  record.column = trim_right(fields.column);
  return nullptr;
}

std::optional<long long> length_number(std::string_view length) {
  // For empty or all-blank text the search gives npos; min brings it down to the size, so substr
  // yields an empty view instead of throwing.
  length = length.substr(std::min(length.size(), length.find_first_not_of(' ')));
  long long number = 0;
  auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), number);
  // The empty test comes first because length[0] needs a byte. from_chars would take a minus sign,
  // and it stops at the blank in "1 2", short of the end.
  if (length.empty() || length[0] == '-' || length[0] == '+' || error != std::errc() ||
      end != length.data() + length.size()) {
    return std::nullopt;
  }
  return number;
}

std::string length_text(std::string_view length) {
  auto number = length_number(length);
  return number ? std::to_string(*number) : std::string(length);
}
