// The records written straight into the load file's buffer, and read back by position.
#include "records/load_record.h"

#include <cstdint>
#include <cstring>

#include "files/load_file.h"

namespace {

// Record fields are short: copies of a few bytes are done here rather than by a call.
char* put(char* out, std::string_view text) {
  if (text.size() == 8) {
    std::memcpy(out, text.data(), 8);
  } else if (text.size() == 1) {
    *out = text[0];
  } else {
    std::memcpy(out, text.data(), text.size());
  }
  return out + text.size();
}

inline bool holds_line_feed(std::string_view text) {
  if (text.size() == 8) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    std::uint64_t word;
    std::memcpy(&word, text.data(), 8);
    word ^= '\n' * ones;
    return ((word - ones) & ~word & highs) != 0;
  }
  if (text.size() == 1) {
    return text[0] == '\n';
  }
  return std::memchr(text.data(), '\n', text.size()) != nullptr;
}

// A field that holds a line feed needs it stored as CR LF, which load_file_write does.
[[gnu::noinline]] void write_slowly(LoadFile& file, std::string_view first, std::string_view second,
                                    std::string_view third) {
  std::string record(1, record_quote);
  record.append(first).append(between_fields).append(second).append(between_fields);
  record.append(third).append(1, record_quote).append(1, '\n');
  load_file_write(file, record);
}

// A record of three fields: the same bytes as building it and writing it with
// load_file_write, built in place in the file's buffer.
void write_three(LoadFile& file, std::string_view first, std::string_view second,
                 std::string_view third) {
  std::size_t size = 1 + first.size() + between_fields.size() + second.size() +
                     between_fields.size() + third.size() + 1 + record_end.size();
  char* out = nullptr;
  if (!holds_line_feed(first) && !holds_line_feed(second) && !holds_line_feed(third)) {
    out = load_file_room(file, size);
  }
  if (out == nullptr) {
    write_slowly(file, first, second, third);
    return;
  }
  *out++ = record_quote;
  out = put(out, first);
  std::memcpy(out, between_fields.data(), between_fields.size());
  out = put(out + between_fields.size(), second);
  std::memcpy(out, between_fields.data(), between_fields.size());
  out = put(out + between_fields.size(), third);
  *out++ = record_quote;
  std::memcpy(out, record_end.data(), record_end.size());
}

// The usual record of three fields, two of 8 characters and one of 1, as a table record lays
// them out (a usage record of an 8-character column is laid out alike): the record's fixed
// bytes copied at once, then each field at its place. False, having written nothing, when a
// field holds a line feed, or the file takes no room: write_three then does it.
constexpr std::string_view fixed_record = "\"        \",\"        \",\" \"\r\n";
static_assert(fixed_record.size() == table_line_size && table_record_column.width == 8 &&
              table_record_table.width == 8 && table_record_key.width == 1 &&
              fixed_record.substr(table_record_table.end(), 3) == between_fields &&
              fixed_record.substr(table_record_size) == record_end);
static_assert(usage_record_owner.at == table_record_column.at &&
              usage_record_column.at == table_record_table.at && usage_record_owner.width == 8 &&
              usage_record_column.width == 8 &&
              fixed_record.substr(usage_record_column.end(), usage_record_tail.size()) ==
                  usage_record_tail);

bool write_fixed(LoadFile& file, std::string_view first, std::string_view second, char third) {
  if (first.size() != 8 || second.size() != 8 || holds_line_feed(first) ||
      holds_line_feed(second) || third == '\n') {
    return false;
  }
  char* out = load_file_room(file, fixed_record.size());
  if (out == nullptr) {
    return false;
  }
  std::memcpy(out, fixed_record.data(), fixed_record.size());
  std::memcpy(out + table_record_column.at, first.data(), 8);
  std::memcpy(out + table_record_table.at, second.data(), 8);
  out[table_record_key.at] = third;
  return true;
}

bool between_fields_at(std::string_view line, std::size_t at) {
  return line.substr(at, between_fields.size()) == between_fields;
}

std::string_view field_of(std::string_view line, Field field) {
  return line.substr(field.at, field.width);
}

}  // namespace

// The record's bytes are put in place at once, not appended field by field: a column record is
// begun for every column.
void begin_column_record(std::string& record, std::string_view name, std::string_view type,
                         std::string_view length, std::string_view expression) {
  record.resize(1 + name.size() + between_fields.size() + type.size() + between_fields.size() +
                length.size() + between_fields.size() + expression.size());
  char* out = record.data();
  *out++ = record_quote;
  out = put(out, name);
  out = put(out, between_fields);
  out = put(out, type);
  out = put(out, between_fields);
  out = put(out, length);
  out = put(out, between_fields);
  put(out, expression);
}

// A record without a line feed, as every record from a listing is, is copied into the file's
// buffer with its end; one with a line feed goes through load_file_write, which stores it as
// CR LF.
void write_column_record(LoadFile& file, std::string& record) {
  constexpr std::string_view end = "\"\r\n";
  static_assert(end[0] == record_quote && end.substr(1) == record_end);
  char* out = nullptr;
  if (std::memchr(record.data(), '\n', record.size()) == nullptr) {
    out = load_file_room(file, record.size() + end.size());
  }
  if (out == nullptr) {
    record.append(1, record_quote).append(1, '\n');
    load_file_write(file, record);
    return;
  }
  std::memcpy(out, record.data(), record.size());
  std::memcpy(out + record.size(), end.data(), end.size());
}

void write_table_record(LoadFile& file, std::string_view column, std::string_view table,
                        std::string_view key) {
  if (key.size() != 1 || !write_fixed(file, column, table, key[0])) {
    write_three(file, column, table, key);
  }
}

void write_usage_record(LoadFile& file, std::string_view owner, std::string_view column) {
  if (!write_fixed(file, owner, column, record_none[0])) {
    write_three(file, owner, column, record_none);
  }
}

const char* parse_column_fields(std::string_view line, ColumnFields& fields) {
  if (line.size() < column_record_expression_at + 1 || line[0] != record_quote ||
      !between_fields_at(line, column_record_name.end()) ||
      !between_fields_at(line, column_record_type.end()) ||
      !between_fields_at(line, column_record_length.end()) || line.back() != record_quote) {
    return "not a column record (\"NAME\",\"TYPE\",\"LEN\",\"EXPRESSION\")";
  }
  fields.name = field_of(line, column_record_name);
  fields.type = field_of(line, column_record_type);
  fields.length = field_of(line, column_record_length);
  fields.expression =
      line.substr(column_record_expression_at, line.size() - 1 - column_record_expression_at);
  return nullptr;
}

const char* parse_table_fields(std::string_view line, TableFields& fields) {
  if (line.size() != table_record_size || line[0] != record_quote ||
      !between_fields_at(line, table_record_column.end()) ||
      !between_fields_at(line, table_record_table.end()) || line.back() != record_quote) {
    return "not a table record (\"COLUMN\",\"TABLE\",\"K\")";
  }
  fields.column = field_of(line, table_record_column);
  fields.table = field_of(line, table_record_table);
  fields.key = field_of(line, table_record_key);
  return nullptr;
}

// The column is what stands between the owner and the constant field, however long: a
// column that kelvor found cut short by its line's end is shorter than the field.
const char* parse_usage_fields(std::string_view line, UsageFields& fields) {
  if (line.size() < usage_record_column.at + usage_record_tail.size() || line[0] != record_quote ||
      !between_fields_at(line, usage_record_owner.end()) || !line.ends_with(usage_record_tail)) {
    return "not a usage record (\"NAME\",\"COLUMN\",\" \")";
  }
  fields.owner = field_of(line, usage_record_owner);
  fields.column = line.substr(usage_record_column.at,
                              line.size() - usage_record_tail.size() - usage_record_column.at);
  return nullptr;
}
