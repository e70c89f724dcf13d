// The records of the four load files that kelvor writes, as kelvor-dict reads them: parsed by
// their one parser (records/load_record.h, where the layout is), with the blank padding of
// names, types and lengths removed. Fields are views of the record's own bytes, still in code
// page 437.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ColumnRecord {
  std::string_view name, type;
  std::string_view length;
  std::string_view expression;
  bool has_expression = false;  // false when the stored field is a single blank
};

struct TableRecord {
  std::string_view column, table, key;
  bool has_key = false;  // false when the key is blank
};

struct UsageRecord {
  std::string_view owner;  // the form or the report
  std::string_view column;
  std::size_t column_width = 8;  // as stored: 8, or less for a name that kelvor found cut short
};

// Each parses one record without its CR LF; on a record not in the layout it returns what is
// wrong with it, else nullptr.
const char* parse_column_record(std::string_view line, ColumnRecord& record);
const char* parse_table_record(std::string_view line, TableRecord& record);
const char* parse_usage_record(std::string_view line, UsageRecord& record);

// A length of blanks then digits, as a number; nothing for other text or one too large.
std::optional<long long> length_number(std::string_view length);
// A length as a person reads it: the number, else the text as it is.
std::string length_text(std::string_view length);

// Blank padding on the right removed.
std::string_view trim_right(std::string_view text);
