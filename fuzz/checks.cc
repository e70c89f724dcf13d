// What the load files of a run must hold, worked out from the listings alone.
#include "fuzz/checks.h"

#include <algorithm>
#include <cstddef>
#include <set>

#include "files/load_file.h"
#include "records/column_line.h"
#include "records/load_record.h"

namespace {

constexpr char ctrl_z = 26;

// The listing as the program reads it: carriage returns dropped, nothing after a Ctrl-Z,
// cut into pieces that end after a line feed or after 76 characters.
std::vector<std::string> pieces_of(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c == ctrl_z) {
      break;
    }
    if (c != '\r') {
      text.push_back(c);
    }
  }
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = std::min(piece_size, text.size() - at);
    std::size_t line_feed = text.find('\n', at);
    if (line_feed != std::string::npos && line_feed < at + size) {
      size = line_feed - at + 1;
    }
    pieces.push_back(text.substr(at, size));
    at += size;
  }
  return pieces;
}

// A piece of the column listing, read at fixed positions: a position at or past its line
// feed or its end reads as a blank.
struct Line {
  std::string text;  // without the line feed

  explicit Line(const std::string& piece)
      : text(piece.back() == '\n' ? piece.substr(0, piece.size() - 1) : piece) {}

  std::string field(Field field) const {
    std::string value(field.width, ' ');
    for (std::size_t i = 0; i < field.width && field.at + i < text.size(); ++i) {
      value[i] = text[field.at + i];
    }
    return value;
  }
};

bool accepted(const std::string& piece) {
  return piece.size() >= name_field.at &&
         piece.compare(0, name_field.at, std::string(name_field.at, ' ')) == 0 &&
         piece.compare(name_field.at, heading_word.size(), heading_word) != 0;
}

int compare_names(std::string_view a, std::string_view b) {
  auto fold = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u;
  };
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) {
      return fold(a[i]) < fold(b[i]) ? -1 : 1;
    }
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

struct Table {
  std::string name, key;
};

struct Column {
  std::string name, type, length, text;
  bool open;  // still takes continuation text
  std::vector<Table> tables;
};

// The table list as a plain sequence, head first: into a list whose head is blank the table
// goes as the only entry; in front of the head when it sorts before it; otherwise in front
// of the first later entry that it does not sort after, but never in front of the head.
void insert_table(std::vector<Table>& list, Table table) {
  if (list.front().name == blank_name) {
    list = {table};
    return;
  }
  if (compare_names(table.name, list.front().name) < 0) {
    list.insert(list.begin(), table);
    return;
  }
  std::size_t previous = 0;
  for (std::size_t current = 0;
       current < list.size() && compare_names(table.name, list[current].name) > 0; ++current) {
    previous = current;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(previous) + 1, table);
}

std::vector<Column> expected_columns(std::string_view listing) {
  std::vector<Column> columns;
  for (const std::string& piece : pieces_of(listing)) {
    if (!accepted(piece)) {
      continue;
    }
    Line line(piece);
    std::string name = line.field(name_field), table = line.field(table_field),
                key = line.field(key_field);
    if (name != blank_name && (columns.empty() || name != columns.back().name)) {
      bool open = line.text.size() > expression_at;
      columns.push_back({name,
                         line.field(type_field),
                         line.field(length_field),
                         open ? line.text.substr(expression_at) : std::string(record_none),
                         open,
                         {{table, key}}});
      continue;
    }
    if (columns.empty()) {
      continue;  // before the first column, a line has nothing to add to
    }
    if (table != blank_name) {
      insert_table(columns.back().tables, {table, key});
    } else if (line.text.size() > continuation_at && columns.back().open) {
      columns.back().text += line.text.substr(continuation_at);
    }
  }
  return columns;
}

// The bytes that `write` gives a load file.
template <typename Write>
std::string written(Write&& write) {
  LoadFile file;
  load_file_open_in_memory(file);
  write(file);
  return std::string(load_file_bytes(file));
}

std::string expected_usage(std::string_view listing, const std::set<std::string>& names) {
  return written([&](LoadFile& file) {
    for (const std::string& piece : pieces_of(listing)) {
      if (piece.size() > column_at && names.count(piece.substr(column_at, column_width)) != 0) {
        write_usage_record(file, piece.substr(owner_at, owner_width),
                           piece.substr(column_at, column_width));
      }
    }
  });
}

// The records of a load file: lines that each end in CR LF, with no other CR or LF.
std::vector<std::string_view> records_of(std::string_view file, std::string_view file_name) {
  std::vector<std::string_view> records;
  while (!file.empty()) {
    std::size_t line_feed = file.find('\n');
    std::string_view line = file.substr(0, line_feed);
    if (line_feed == std::string_view::npos || line.empty() || line.back() != '\r' ||
        line.substr(0, line.size() - 1).find('\r') != std::string_view::npos) {
      finding(std::string(file_name) + ": a record that is not one line ending in CR LF", line);
    }
    records.push_back(line.substr(0, line.size() - 1));
    file.remove_prefix(line_feed + 1);
  }
  return records;
}

// Each record is read by the parser kelvor-dict reads it with, and must hold what the
// listing can give: a name that is not blank, an expression of one character or more.
void check_column_file(std::string_view file, const std::vector<Column>& columns) {
  std::vector<std::string_view> records = records_of(file, "kelvor1.dat");
  for (std::string_view record : records) {
    ColumnFields fields;
    if (parse_column_fields(record, fields) != nullptr || fields.name == blank_name ||
        fields.expression.empty()) {
      finding("kelvor1.dat: a record not in the layout \"8\",\"8\",\"3\",\"text\"", record);
    }
  }
  if (records.size() != columns.size()) {
    finding("kelvor1.dat: not one record per first line of the column listing", file);
  }
}

void check_table_file(std::string_view file, const std::vector<Column>& columns) {
  std::vector<std::string_view> records = records_of(file, "kelvor2.dat");
  std::size_t groups = 0;
  TableFields before;
  for (std::size_t i = 0; i < records.size(); ++i) {
    TableFields fields;
    if (parse_table_fields(records[i], fields) != nullptr) {
      finding("kelvor2.dat: a record not in the layout \"8\",\"8\",\"1\"", records[i]);
    }
    bool same_column = i > 0 && before.column == fields.column;
    if (!same_column) {
      ++groups;
    } else if (compare_names(before.table, fields.table) > 0) {
      finding("kelvor2.dat: a column's tables out of name order", file);
    }
    before = fields;
  }
  if (groups != columns.size()) {
    finding("kelvor2.dat: not one run of table records per column", file);
  }
}

void check_usage_file(const std::optional<std::string_view>& listing,
                      const std::optional<std::string>& file, std::string_view file_name,
                      const std::set<std::string>& names) {
  if (listing.has_value() != file.has_value()) {
    finding(std::string(file_name) + (file ? ": created without its selection listing"
                                           : ": not created although its listing exists"));
  }
  if (!file) {
    return;
  }
  for (std::string_view record : records_of(*file, file_name)) {
    // A column of the selection line's width, or less where the line ends before it.
    UsageFields fields;
    if (parse_usage_fields(record, fields) != nullptr || fields.column.empty() ||
        fields.column.size() > column_width) {
      finding(std::string(file_name) + ": a record not in the layout \"8\",\"column\",\" \"",
              record);
    }
    std::string column(fields.column);
    if (names.count(column) == 0) {
      finding(std::string(file_name) + ": a column name that the column listing did not start",
              record);
    }
  }
  std::string expected = expected_usage(*listing, names);
  if (*file != expected) {
    finding(std::string(file_name) + ": not the records its listing gives", *file, expected);
  }
}

}  // namespace

std::vector<std::string> started_column_names(std::string_view column_listing) {
  std::vector<std::string> names;
  for (const Column& column : expected_columns(column_listing)) {
    names.push_back(column.name);
  }
  return names;
}

void check_run(const Listings& listings, const RunOutput& output) {
  if (output.status != 0 || !output.diagnostics.empty()) {
    finding("the run did not end with status 0 and nothing on standard error",
            std::to_string(output.status) + " " + output.diagnostics);
  }
  if (!output.column_file || !output.table_file) {
    finding("kelvor1.dat or kelvor2.dat was not created");
  }
  std::vector<Column> columns = expected_columns(listings.columns);
  check_column_file(*output.column_file, columns);
  check_table_file(*output.table_file, columns);

  std::string column_file = written([&](LoadFile& file) {
    std::string record;
    for (const Column& column : columns) {
      begin_column_record(record, column.name, column.type, column.length, column.text);
      write_column_record(file, record);
    }
  });
  std::string table_file = written([&](LoadFile& file) {
    for (const Column& column : columns) {
      for (const Table& table : column.tables) {
        write_table_record(file, column.name, table.name, table.key);
      }
    }
  });
  if (*output.column_file != column_file) {
    finding("kelvor1.dat: not the records the column listing gives", *output.column_file,
            column_file);
  }
  if (*output.table_file != table_file) {
    finding("kelvor2.dat: not the records the column listing gives", *output.table_file,
            table_file);
  }

  // With no column started, the list of known columns holds only its blank head.
  std::set<std::string> names = {std::string(blank_name)};
  if (!columns.empty()) {
    names.clear();
    for (const Column& column : columns) {
      names.insert(column.name);
    }
  }
  check_usage_file(listings.forms, output.forms_file, "forms.lod", names);
  check_usage_file(listings.reports, output.reports_file, "reports.lod", names);
}
