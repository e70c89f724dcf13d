// Each layout is checked byte by byte where it is fixed; only the expression and the column
// of a usage record vary in size.
#include "kelvor_dict/load_records.h"

#include <charconv>

namespace {

constexpr std::string_view separator = "\",\"";

bool separator_at(std::string_view line, std::size_t at) {
  return line.substr(at, separator.size()) == separator;
}

}  // namespace

std::string_view trim_right(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

const char* parse_column_record(std::string_view line, ColumnRecord& record) {
  // "NAME8","TYPE8","LEN"," then the expression and a closing quote.
  constexpr std::size_t expression_at = 1 + 8 + 3 + 8 + 3 + 3 + 3;
  if (line.size() < expression_at + 1 || line[0] != '"' || !separator_at(line, 9) ||
      !separator_at(line, 20) || !separator_at(line, 26) || line.back() != '"') {
    return "not a column record (\"NAME\",\"TYPE\",\"LEN\",\"EXPRESSION\")";
  }
  record.name = trim_right(line.substr(1, 8));
  record.type = trim_right(line.substr(12, 8));
  record.length = trim_right(line.substr(23, 3));
  record.expression = line.substr(expression_at, line.size() - 1 - expression_at);
  record.has_expression = record.expression != " ";
  return nullptr;
}

const char* parse_table_record(std::string_view line, TableRecord& record) {
  if (line.size() != 1 + 8 + 3 + 8 + 3 + 1 + 1 || line[0] != '"' || !separator_at(line, 9) ||
      !separator_at(line, 20) || line.back() != '"') {
    return "not a table record (\"COLUMN\",\"TABLE\",\"K\")";
  }
  record.column = trim_right(line.substr(1, 8));
  record.table = trim_right(line.substr(12, 8));
  record.key = line.substr(23, 1);
  record.has_key = record.key != " ";
  return nullptr;
}

const char* parse_usage_record(std::string_view line, UsageRecord& record) {
  constexpr std::string_view end = "\",\" \"";
  constexpr std::size_t column_at = 1 + 8 + 3;
  if (line.size() < column_at + end.size() || line[0] != '"' || !separator_at(line, 9) ||
      !line.ends_with(end)) {
    return "not a usage record (\"NAME\",\"COLUMN\",\" \")";
  }
  record.owner = trim_right(line.substr(1, 8));
  record.column_width = line.size() - end.size() - column_at;
  record.column = trim_right(line.substr(column_at, record.column_width));
  return nullptr;
}

std::optional<long long> length_number(std::string_view length) {
  length = length.substr(std::min(length.size(), length.find_first_not_of(' ')));
  long long number = 0;
  auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), number);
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
