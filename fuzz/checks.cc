// What the load files of a run must hold, worked out from the listings alone.
#include "fuzz/checks.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <set>

namespace {

constexpr std::string_view blank_name = "        ";
constexpr std::string_view separator = "\",\"";
constexpr char ctrl_z = 26;
constexpr std::size_t piece_size = 76;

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
  std::size_t rest_length;

  explicit Line(const std::string& piece)
      : text(piece.back() == '\n' ? piece.substr(0, piece.size() - 1) : piece),
        rest_length(text.size() + 1 - 5) {}

  std::string field(std::size_t at, std::size_t width) const {
    std::string value(width, ' ');
    for (std::size_t i = 0; i < width && at + i < text.size(); ++i) {
      value[i] = text[at + i];
    }
    return value;
  }
};

bool accepted(const std::string& piece) {
  return piece.size() >= 5 && piece.compare(0, 5, "     ") == 0 && piece.compare(5, 4, "Name") != 0;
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
    std::string name = line.field(5, 8), table = line.field(38, 8), key = line.field(48, 1);
    if (name != blank_name && (columns.empty() || name != columns.back().name)) {
      bool open = line.rest_length > 51;
      columns.push_back({name,
                         line.field(14, 8),
                         line.field(23, 3),
                         open ? line.text.substr(55) : " ",
                         open,
                         {{table, key}}});
      continue;
    }
    if (columns.empty()) {
      continue;  // before the first column, a line has nothing to add to
    }
    if (table != blank_name) {
      insert_table(columns.back().tables, {table, key});
    } else if (line.rest_length > 49 && columns.back().open) {
      columns.back().text += line.text.substr(53);
    }
  }
  return columns;
}

std::string quoted_record(std::initializer_list<std::string_view> fields) {
  std::string record = "\"";
  for (std::string_view field : fields) {
    record.append(field);
    record.append(separator);
  }
  record.resize(record.size() - 2);
  record.append("\r\n");
  return record;
}

std::string expected_usage(std::string_view listing, const std::set<std::string>& names) {
  std::string file;
  for (const std::string& piece : pieces_of(listing)) {
    if (piece.size() > 10 && names.count(piece.substr(10, 8)) != 0) {
      file += quoted_record({piece.substr(1, 8), piece.substr(10, 8), " "});
    }
  }
  return file;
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

// Fields of the given widths in quotes, separated by commas; the last field's width is
// given as a range.
bool in_quoted_layout(std::string_view record, std::initializer_list<std::size_t> widths,
                      std::size_t last_min, std::size_t last_max) {
  std::size_t at = 0;
  for (std::size_t width : widths) {
    if (record.size() < at + 1 + width + 3 || record[at] != '"' ||
        record.substr(at + 1 + width, 3) != separator) {
      return false;
    }
    at += 1 + width + 2;
  }
  std::size_t last = record.size() - at - 2;
  return record.size() >= at + 2 + last_min && record[at] == '"' && record.back() == '"' &&
         last >= last_min && last <= last_max;
}

void check_column_file(std::string_view file, const std::vector<Column>& columns) {
  std::vector<std::string_view> records = records_of(file, "kelvor1.dat");
  for (std::string_view record : records) {
    if (!in_quoted_layout(record, {8, 8, 3}, 1, std::string_view::npos) ||
        record.substr(1, 8) == blank_name) {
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
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string_view record = records[i];
    if (!in_quoted_layout(record, {8, 8}, 1, 1)) {
      finding("kelvor2.dat: a record not in the layout \"8\",\"8\",\"1\"", record);
    }
    bool same_column = i > 0 && records[i - 1].substr(1, 8) == record.substr(1, 8);
    if (!same_column) {
      ++groups;
    } else if (compare_names(records[i - 1].substr(12, 8), record.substr(12, 8)) > 0) {
      finding("kelvor2.dat: a column's tables out of name order", file);
    }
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
    // The column name and the blank third field, as one last field.
    if (!in_quoted_layout(record, {8}, 1 + separator.size() + 1, 8 + separator.size() + 1) ||
        record.substr(record.size() - 5) != "\",\" \"") {
      finding(std::string(file_name) + ": a record not in the layout \"8\",\"column\",\" \"",
              record);
    }
    std::string column(record.substr(12, record.size() - 17));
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

  std::string column_file, table_file;
  for (const Column& column : columns) {
    column_file += quoted_record({column.name, column.type, column.length, column.text});
    for (const Table& table : column.tables) {
      table_file += quoted_record({column.name, table.name, table.key});
    }
  }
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
