// The load files' records, the one contract between kelvor, which writes them, and kelvor-dict,
// which reads them back: their layout, one writer and one parser for each of the three kinds,
// and the files' names. A record is its fields, each in double quotes, with commas between
// them and CR LF after the last. Fields are never escaped, so a record is read by position,
// never as CSV: a quote or a comma inside a field is data.
//
//   column record  "NAME    ","TYPE    ","LEN","EXPRESSION"   kelvor1.dat
//   table record   "COLUMN  ","TABLE   ","K"                  kelvor2.dat
//   usage record   "FORM    ","COLUMN  "," "                  forms.lod, reports.lod
//
// Names, types, lengths and keys keep the widths of the listing fields they are copied from
// (records/listing_fields.h). The expression runs to the record's end; a single blank stands
// for no expression and for no key, and is the usage record's third field, always.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/listing_fields.h"

struct LoadFile;

inline constexpr char record_quote = '"';
inline constexpr char record_separator = ',';
inline constexpr std::string_view record_end = "\r\n";
inline constexpr std::string_view record_none = " ";
// Between two fields: the closing quote of one, the separator, the opening quote of the next.
inline constexpr std::string_view between_fields = "\",\"";
static_assert(between_fields.size() == 3 && between_fields[0] == record_quote &&
              between_fields[1] == record_separator && between_fields[2] == record_quote);

// The files of a run, in the current directory: the column listing and its two load files
// when the command line names no others, and the selection listings and their load files.
inline constexpr char default_column_listing[] = "columns.dat";
inline constexpr char default_column_file[] = "kelvor1.dat";
inline constexpr char default_table_file[] = "kelvor2.dat";
inline constexpr char form_listing[] = "forms.sel";
inline constexpr char form_file[] = "forms.lod";
inline constexpr char report_listing[] = "reports.sel";
inline constexpr char report_file[] = "reports.lod";

// Where the fields of a record stand, counted from 0 at its opening quote: the first behind
// that quote, each next one behind the one before and the bytes between them.
constexpr Field first_field(std::size_t width) {
  return {1, width};
}
constexpr Field field_after(Field before, std::size_t width) {
  return {before.end() + between_fields.size(), width};
}

inline constexpr Field column_record_name = first_field(name_field.width);
inline constexpr Field column_record_type = field_after(column_record_name, type_field.width);
inline constexpr Field column_record_length = field_after(column_record_type, length_field.width);
inline constexpr std::size_t column_record_expression_at = field_after(column_record_length, 0).at;

inline constexpr Field table_record_column = first_field(name_field.width);
inline constexpr Field table_record_table = field_after(table_record_column, table_field.width);
inline constexpr Field table_record_key = field_after(table_record_table, key_field.width);
inline constexpr std::size_t table_record_size = table_record_key.end() + 1;  // without CR LF

// A usage record's column holds the selection line's column field, or as much of it as the
// line reaches; the record ends with the constant field.
inline constexpr Field usage_record_owner = first_field(owner_width);
inline constexpr Field usage_record_column = field_after(usage_record_owner, column_width);
inline constexpr std::string_view usage_record_tail = "\",\" \"";
static_assert(usage_record_tail.substr(0, between_fields.size()) == between_fields &&
              usage_record_tail.substr(between_fields.size(), record_none.size()) == record_none &&
              usage_record_tail.size() == between_fields.size() + record_none.size() + 1 &&
              usage_record_tail.back() == record_quote);

// The shortest line of each file, CR LF included: what a reader may reserve room by.
inline constexpr std::size_t shortest_column_line =
    column_record_expression_at + 1 + record_end.size();
inline constexpr std::size_t table_line_size = table_record_size + record_end.size();
inline constexpr std::size_t shortest_usage_line =
    usage_record_column.at + usage_record_tail.size() + record_end.size();

// The writers. Each writes the fields as given, which kelvor copies from the listings at the
// widths above. A field never holds a line feed when it comes from a listing (a line's fields
// end before its line feed); one that does is stored as CR LF, as every line feed of a load
// file is, and the record then reads as two lines.

// A column record is built as the listing gives it: begun by the column's first line, its
// expression (which ends the record's bytes) extended by the text of each continuation line,
// and written when the column ends. `record` holds the bytes in between.
void begin_column_record(std::string& record, std::string_view name, std::string_view type,
                         std::string_view length, std::string_view expression);
inline void extend_column_record(std::string& record, std::string_view text) {
  record.append(text);
}
void write_column_record(LoadFile& file, std::string& record);

void write_table_record(LoadFile& file, std::string_view column, std::string_view table,
                        std::string_view key);
void write_usage_record(LoadFile& file, std::string_view owner, std::string_view column);

// A record's fields as the file holds them: padding kept, a single blank where there is none.
struct ColumnFields {
  std::string_view name, type, length, expression;
};
struct TableFields {
  std::string_view column, table, key;
};
struct UsageFields {
  std::string_view owner, column;
};

// The parsers. Each reads one record, its line without the CR LF, checking every byte that
// the layout fixes; on a line not in the layout it returns what is wrong with it, else
// nullptr. The fields are views of the line.
const char* parse_column_fields(std::string_view line, ColumnFields& fields);
const char* parse_table_fields(std::string_view line, TableFields& fields);
const char* parse_usage_fields(std::string_view line, UsageFields& fields);
