// Made-up listing sets of any size, the same for every run with the same size.
#include "bench/listing_generator.h"

#include <array>
#include <string_view>

namespace {

// What each draw is for, so that two decisions about the same line never share their dice.
enum Salt : std::uint64_t {
  name_letter = 1,
  repeat,
  repeat_target,
  column_type,
  text_length,
  computed,
  continuation_lines,
  last_continuation,
  expression_token,
  table_count,
  table_pick,
  table_letters,
  table_key,
  table_line_name,
  form_known,
  form_pick,
  form_unknown,
  report_known,
  report_pick,
  report_unknown,
};

// splitmix64's finaliser over the index and the purpose: a fixed, well-spread value.
std::uint64_t draw(long long index, Salt salt) {
  std::uint64_t x = static_cast<std::uint64_t>(index) * 0x9E3779B97F4A7C15ULL +
                    static_cast<std::uint64_t>(salt) * 0xD1B54A32D192ED03ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The m-th of several draws about the same line.
std::uint64_t draw(long long index, int m, Salt salt) {
  return draw(index * 64 + m, salt);
}

constexpr std::string_view base36_digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t name_width = 8;
constexpr std::size_t table_line_width = 75;  // the longest line that is read as one piece
constexpr std::size_t expression_at = 55, first_line_text = 20;
constexpr std::size_t continuation_at = 53, continuation_text = 22;

void append_base36(std::string& out, unsigned long long value, int digits) {
  std::size_t at = out.size();
  out.append(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    out[at + static_cast<std::size_t>(i)] = base36_digits[value % 36];
    value /= 36;
  }
}

int digits_for(long long count) {
  int digits = 2;
  unsigned long long reach = 36 * 36;
  while (reach < static_cast<unsigned long long>(count)) {
    reach *= 36;
    ++digits;
  }
  return digits;
}

// A distinct name for every index: a letter and `digits` base-36 digits tell the indexes
// apart; a few more letters make the lengths vary, as real names do. Blank-padded to 8.
std::string made_up_name(long long index, int digits, Salt letters) {
  std::string name(1, static_cast<char>('A' + index % 26));
  append_base36(name, static_cast<unsigned long long>(index / 26), digits);
  std::size_t room = name_width - name.size();
  std::size_t extra = draw(index, 63, letters) % (room + 1);
  for (std::size_t k = 0; k < extra; ++k) {
    name.push_back(static_cast<char>('A' + draw(index, static_cast<int>(k), letters) % 26));
  }
  name.resize(name_width, ' ');
  return name;
}

// About one column in fifty takes the name of a column a little way before it. Never right
// after another repeat, so that it never follows a column of its own name (that would make
// it a line of that column, not a new one).
bool raw_repeat(long long index) {
  return index >= 2 && draw(index, repeat) % 50 == 0;
}
bool is_repeat(long long index) {
  return raw_repeat(index) && !raw_repeat(index - 1);
}
long long repeated_column(long long index) {
  long long reach = index - 1 < 1000 ? index - 1 : 1000;
  return index - 2 -
         static_cast<long long>(draw(index, repeat_target) % static_cast<std::uint64_t>(reach));
}

struct ColumnType {
  std::string_view type;  // blank-padded to 8
  std::string_view length;
};
constexpr std::array<ColumnType, 9> column_types = {{
    {"INTEGER ", "  4"},
    {"TEXT    ", ""},  // its length varies
    {"CURRENCY", "  8"},
    {"DATE    ", "  4"},
    {"REAL    ", "  4"},
    {"DOUBLE  ", "  8"},
    {"NOTE    ", "   "},
    {"DATETIME", "  8"},
    {"TIME    ", "  4"},
}};

char key_marker(std::uint64_t dice) {
  std::uint64_t roll = dice % 10;
  return roll < 2 ? 'U' : roll < 6 ? 'K' : ' ';
}

// 1 to 5 tables, 3.1 on average.
int tables_of(long long index) {
  std::uint64_t roll = draw(index, table_count) % 20;
  return roll < 3 ? 1 : roll < 7 ? 2 : roll < 12 ? 3 : roll < 16 ? 4 : 5;
}

std::string trimmed(std::string name) {
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// An expression of exactly `size` characters over the names of the listing's columns.
std::string expression_of(const ListingShape& shape, long long index, std::size_t size) {
  constexpr std::array<std::string_view, 8> joins = {" + ", " * ", "-",   " / ",
                                                     ",",   "*2-", ")+(", " - "};
  constexpr std::array<std::string_view, 4> openings = {"(", "(IFLT(", "(IFGT(", "(SRPL("};
  std::string text(openings[draw(index, 0, expression_token) % openings.size()]);
  for (int m = 1; text.size() + 1 < size; m += 2) {
    long long operand = static_cast<long long>(draw(index, m, expression_token) %
                                               static_cast<std::uint64_t>(shape.columns));
    text += trimmed(listed_column_name(shape, operand));
    text += joins[draw(index, m + 1, expression_token) % joins.size()];
  }
  text.resize(size - 1);
  text.push_back(')');
  return text;
}

void pad_to(std::string& out, std::size_t line_start, std::size_t width) {
  std::size_t size = out.size() - line_start;
  if (size < width) {
    out.append(width - size, ' ');
  }
}

void end_line(std::string& out) {
  out.append("\r\n");
}

// Positions 0-48 of a first line or a table line: the name, type and length fields (blank on
// a table line), the table and its key.
void append_fields(std::string& out, std::string_view name, std::string_view type,
                   std::string_view length, std::string_view table, char key) {
  out.append(5, ' ');
  out.append(name);
  out.push_back(' ');
  out.append(type);
  out.push_back(' ');
  out.append(length);
  out.append(12, ' ');
  out.append(table);
  out.append(2, ' ');
  out.push_back(key);
}

}  // namespace

ListingShape listing_shape(long long columns) {
  ListingShape shape;
  shape.columns = columns;
  shape.name_digits = digits_for(columns / 26 + 1);
  shape.tables = columns / 8 > 64 ? columns / 8 : 64;
  shape.selection = 2 * columns;
  return shape;
}

std::string listed_column_name(const ListingShape& shape, long long index) {
  while (is_repeat(index)) {
    index = repeated_column(index);
  }
  return made_up_name(index, shape.name_digits, name_letter);
}

void append_column_heading(std::string& out) {
  out.append("     Name     Type     Length         Table    Key     Expression");
  end_line(out);
}

void append_column(std::string& out, const ListingShape& shape, long long index,
                   ExpectedRecords& expected) {
  std::string name = listed_column_name(shape, index);
  const ColumnType& type = column_types[draw(index, column_type) % column_types.size()];
  std::string length(type.length);
  if (length.empty()) {
    length = std::to_string(1 + draw(index, text_length) % 250);
    length.insert(0, 3 - length.size(), ' ');
  }

  int count = tables_of(index);
  std::array<long long, 5> tables{};
  for (int m = 0; m < count; ++m) {
    long long table = static_cast<long long>(draw(index, m, table_pick) %
                                             static_cast<std::uint64_t>(shape.tables));
    for (int earlier = 0; earlier < m; ++earlier) {
      if (tables[static_cast<std::size_t>(earlier)] == table) {
        table = (table + 1) % shape.tables;
        earlier = -1;  // check the new choice against all of them again
      }
    }
    tables[static_cast<std::size_t>(m)] = table;
  }
  auto table_name = [&](int m) {
    return made_up_name(tables[static_cast<std::size_t>(m)], digits_for(shape.tables / 26 + 1),
                        table_letters);
  };

  // A first line without an expression is padded to where the expression would start; a
  // computed column's expression fills the rest of its first line and 1 to 3 more lines.
  bool is_computed = draw(index, computed) % 10 == 0;
  std::string expression;
  if (is_computed) {
    std::size_t lines = 1 + draw(index, continuation_lines) % 3;
    std::size_t last = 1 + draw(index, last_continuation) % continuation_text;
    expression =
        expression_of(shape, index, first_line_text + (lines - 1) * continuation_text + last);
  }
  std::size_t line_start = out.size();
  append_fields(out, name, type.type, length, table_name(0), key_marker(draw(index, 0, table_key)));
  pad_to(out, line_start, expression_at);
  out.append(std::string_view(expression).substr(0, first_line_text));
  end_line(out);
  for (std::size_t at = first_line_text; at < expression.size(); at += continuation_text) {
    out.append(continuation_at, ' ');
    out.append(std::string_view(expression).substr(at, continuation_text));
    end_line(out);
  }

  // Table lines, blank-padded to the longest single-piece line; one in twenty repeats the
  // column's name instead of leaving the name field blank.
  for (int m = 1; m < count; ++m) {
    bool named = draw(index, m, table_line_name) % 20 == 0;
    line_start = out.size();
    append_fields(out, named ? std::string_view(name) : std::string_view("        "), "        ",
                  "   ", table_name(m), key_marker(draw(index, m, table_key)));
    pad_to(out, line_start, table_line_width);
    end_line(out);
  }
  expected.columns += 1;
  expected.tables += count;
}

void append_column_listing_end(std::string& out) {
  out.push_back('\x1a');
}

void append_selection_heading(std::string& out, Selection which) {
  out.append(which == Selection::forms ? " Form     Column" : " Report   Column");
  end_line(out);
  out.append(" -------- --------");
  end_line(out);
}

// A line names the form or report (16 lines each) and a column: nine times in ten a column
// of the listing, else a name that is none: one in lower case, or with a digit in front.
void append_selection_line(std::string& out, const ListingShape& shape, Selection which,
                           long long line, ExpectedRecords& expected) {
  bool forms = which == Selection::forms;
  long long owner = line / 16;
  std::string owner_name(1, forms ? 'F' : 'R');
  append_base36(owner_name, static_cast<unsigned long long>(owner), shape.name_digits + 1);
  owner_name.resize(name_width, ' ');
  long long column = static_cast<long long>(draw(line, forms ? form_pick : report_pick) %
                                            static_cast<std::uint64_t>(shape.columns));
  std::string column_name = listed_column_name(shape, column);
  bool known = draw(line, forms ? form_known : report_known) % 10 != 0;
  if (!known) {
    std::uint64_t dice = draw(line, forms ? form_unknown : report_unknown);
    if (dice % 2 == 0) {
      for (char& c : column_name) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      }
    } else {
      column_name[0] = static_cast<char>('0' + dice / 2 % 10);
    }
  }
  out.push_back(' ');
  out.append(owner_name);
  out.push_back(' ');
  out.append(column_name);
  end_line(out);
  (forms ? expected.forms : expected.reports) += known ? 1 : 0;
}

std::string column_listing(long long columns) {
  ListingShape shape = listing_shape(columns);
  ExpectedRecords expected;
  std::string out;
  append_column_heading(out);
  for (long long index = 0; index < columns; ++index) {
    append_column(out, shape, index, expected);
  }
  append_column_listing_end(out);
  return out;
}

std::string selection_listing(long long columns, Selection which) {
  ListingShape shape = listing_shape(columns);
  ExpectedRecords expected;
  std::string out;
  append_selection_heading(out, which);
  for (long long line = 0; line < shape.selection; ++line) {
    append_selection_line(out, shape, which, line, expected);
  }
  return out;
}
