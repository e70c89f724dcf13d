// Tests of the load records: every record a writer makes, its parser gives back field for
// field, at the positions that the listing's widths give; and the parsers refuse what is not
// in the layout.
#include "records/load_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "files/load_file.h"
#include "testing/scratch_dir.h"

namespace {

// The bytes a file in memory holds after `write`.
template <typename Write>
std::string written(Write&& write) {
  // The string returned is a copy, so it outlives the local file. The bytes are taken without a
  // close, which a file in memory does not need before load_file_bytes.
  LoadFile file;
  load_file_open_in_memory(file);
  write(file);
  return std::string(load_file_bytes(file));
}

// The record's line, without the CR LF that ends it.
std::string line_of(const std::string& bytes) {
  // EXPECT rather than ASSERT, since ASSERT can stand only in a function that returns nothing. A
  // line without its end is therefore still cut below; were it shorter than the end itself, the
  // subtraction would wrap to a huge count and substr would return the whole text rather than
  // throw.
  EXPECT_TRUE(bytes.ends_with(record_end)) << bytes;
  return bytes.substr(0, bytes.size() - record_end.size());
}

// A field of the listing's width, every byte telling where it stands.
std::string field_of_width(std::size_t width, char first) {
  // A width of 8 from 'A' gives ABCDEFGH. As neighbouring bytes differ, a field read one position
  // off cannot compare equal, as it could with a run of one letter.
  std::string field;
  for (std::size_t i = 0; i < width; ++i) {
    field.push_back(static_cast<char>(first + i));
  }
  return field;
}

// One column record. The first three strings must have the listing's widths (8, 8 and 3 bytes),
// and `texts` must hold at least one string, since the test calls front() on it.
struct ColumnCase {
  const char* what;
  std::string name, type, length;
  std::vector<std::string> texts;  // the first line's expression, then each continuation's
  // The whole record as stored, closing quote and CR LF included.
  std::string stored;
};

TEST(LoadRecord, ColumnRecordsComeBackFieldForField) {
  // Used for the first line and again for a continuation, so that record's expression is 200,000
  // bytes and nothing in the path may assume a short line.
  const std::string long_text(100000, 'e');
  // Fields are stored raw, with no escaping, so the quotes and commas inside them can be told from
  // the layout's own by position alone. The code page case gives its strings explicit lengths
  // because each holds a NUL, at which a plain literal would end: 1+8+3+8+3+3+3+4+1+2 makes the
  // 36.
  const ColumnCase cases[] = {
      {"no expression",
       "CUSTID  ",
       "TEXT    ",
       "  8",
       {" "},
       "\"CUSTID  \",\"TEXT    \",\"  8\",\" \"\r\n"},
      {"an expression over continuation lines",
       "TOTAL   ",
       "CURRENCY",
       "  8",
       {"(QTY * PRICE)", " + TAX"},
       "\"TOTAL   \",\"CURRENCY\",\"  8\",\"(QTY * PRICE) + TAX\"\r\n"},
      {"quotes and commas are data",
       "Q\"U,O\"  ",
       "\",\",\",\",",
       "\",\"",
       {"\"a\",\"b\"", ",\""},
       "\"Q\"U,O\"  \",\"\",\",\",\",\",\"\",\"\",\"\"a\",\"b\",\"\"\r\n"},
      {"code page 437 bytes and control codes",
       "\x80\x9A\xE1\xFF    ",
       "\xB3\xC4\xDA     ",
       "\x01\x02\x7F",
       {std::string("\xAE\xAF\x00\x1A", 4)},
       std::string("\"\x80\x9A\xE1\xFF    \",\"\xB3\xC4\xDA     "
                   "\",\"\x01\x02\x7F\",\"\xAE\xAF\x00\x1A\"\r\n",
                   36)},
      {"blank fields",
       "        ",
       "        ",
       "   ",
       {""},
       "\"        \",\"        \",\"   \",\"\"\r\n"},
      {"an empty expression",
       "A       ",
       "INTEGER ",
       "  4",
       {"", ""},
       "\"A       \",\"INTEGER \",\"  4\",\"\"\r\n"},
      {"a long expression",
       "LONG    ",
       "NOTE    ",
       "   ",
       {long_text, long_text},
       "\"LONG    \",\"NOTE    \",\"   \",\"" + long_text + long_text + "\"\r\n"},
  };
  for (const ColumnCase& c : cases) {
    std::string bytes = written([&](LoadFile& file) {
      std::string record;
      // One string carries the record from begin through any number of extends to the write. The
      // file is not touched until the last of these calls, so the order is fixed and a record
      // needs its own empty string.
      begin_column_record(record, c.name, c.type, c.length, c.texts.front());
      for (std::size_t i = 1; i < c.texts.size(); ++i) {
        extend_column_record(record, c.texts[i]);
      }
      write_column_record(file, record);
    });
    // The stored bytes are checked before they are parsed. A round trip alone would also pass if
    // the writer and the parser shared the same mistake.
    EXPECT_EQ(bytes, c.stored) << c.what;
    std::string line = line_of(bytes);
    ColumnFields fields;
    // A parser returns nullptr for success and a message otherwise. After a refusal the fields
    // have nothing worth comparing, so the test stops here.
    ASSERT_EQ(parse_column_fields(line, fields), nullptr) << c.what;
    // Continuations join with nothing between them: "(QTY * PRICE)" and " + TAX" must come back as
    // "(QTY * PRICE) + TAX", the blank coming from the second text itself.
    std::string expression;
    for (const std::string& text : c.texts) {
      expression += text;
    }
    EXPECT_EQ(fields.name, c.name) << c.what;
    EXPECT_EQ(fields.type, c.type) << c.what;
    EXPECT_EQ(fields.length, c.length) << c.what;
    EXPECT_EQ(fields.expression, expression) << c.what;
  }
}

// Shared by the table and the usage tests. For a table record the strings are column, table and
// key; for a usage record they are owner and column, and the usage writer puts the closing blank
// field in by itself.
struct ThreeCase {
  const char* what;
  std::string first, second, third;
  std::string stored;
};

TEST(LoadRecord, TableRecordsComeBackFieldForField) {
  // All three fields have fixed widths here, 8, 8 and 1, so every stored record in this list is 27
  // bytes long: 20 of fields and padding, 7 more of quotes and commas at the ends and between,
  // less none for the CR LF.
  const ThreeCase cases[] = {
      {"a key", "CUSTID  ", "CUSTOMER", "U", "\"CUSTID  \",\"CUSTOMER\",\"U\"\r\n"},
      {"no key", "CUSTID  ", "ORDERS  ", " ", "\"CUSTID  \",\"ORDERS  \",\" \"\r\n"},
      {"quotes and commas", "\",\",\",\",", ",,,,,,,,", "\"",
       "\"\",\",\",\",\",\",,,,,,,,\",\"\"\"\r\n"},
      {"code page 437 bytes", "\x80\x81\x82\x83\x84\x85\x86\x87",
       "\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF", "\xDB",
       "\"\x80\x81\x82\x83\x84\x85\x86\x87\",\"\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF\",\"\xDB\"\r\n"},
      {"blank names", "        ", "        ", " ", "\"        \",\"        \",\" \"\r\n"},
  };
  for (const ThreeCase& c : cases) {
    std::string bytes =
        written([&](LoadFile& file) { write_table_record(file, c.first, c.second, c.third); });
    EXPECT_EQ(bytes, c.stored) << c.what;
    std::string line = line_of(bytes);
    TableFields fields;
    ASSERT_EQ(parse_table_fields(line, fields), nullptr) << c.what;
    EXPECT_EQ(fields.column, c.first) << c.what;
    EXPECT_EQ(fields.table, c.second) << c.what;
    EXPECT_EQ(fields.key, c.third) << c.what;
  }
}

TEST(LoadRecord, UsageRecordsComeBackFieldForField) {
  // The owner is always 8 bytes, but the column may be shorter, down to nothing, so its length has
  // to follow from the line's size. In the quotes case the column is itself "," " like the tail
  // that ends the record; a parser that searched for the first such tail would return an empty
  // column.
  const ThreeCase cases[] = {
      {"a form", "CUSTFORM", "CUSTID  ", " ", "\"CUSTFORM\",\"CUSTID  \",\" \"\r\n"},
      {"a column cut short by its line", "REPORT1 ", "AB", " ", "\"REPORT1 \",\"AB\",\" \"\r\n"},
      {"no column at all", "REPORT1 ", "", " ", "\"REPORT1 \",\"\",\" \"\r\n"},
      {"quotes and commas", "\",\" \"\",\"", "\",\" \"", " ",
       "\"\",\" \"\",\"\",\"\",\" \"\",\" \"\r\n"},
      {"code page 437 bytes", "\xC9\xCD\xBB\xBA\xC8\xBC\xB0\xB1",
       "\x8E\x99\x9A\xA5\xE0\xE1\xE2\xE3", " ",
       "\"\xC9\xCD\xBB\xBA\xC8\xBC\xB0\xB1\",\"\x8E\x99\x9A\xA5\xE0\xE1\xE2\xE3\",\" \"\r\n"},
      {"blank names", "        ", "        ", " ", "\"        \",\"        \",\" \"\r\n"},
  };
  for (const ThreeCase& c : cases) {
    std::string bytes =
        written([&](LoadFile& file) { write_usage_record(file, c.first, c.second); });
    EXPECT_EQ(bytes, c.stored) << c.what;
    std::string line = line_of(bytes);
    UsageFields fields;
    ASSERT_EQ(parse_usage_fields(line, fields), nullptr) << c.what;
    EXPECT_EQ(fields.owner, c.first) << c.what;
    EXPECT_EQ(fields.column, c.second) << c.what;
  }
}

// A line feed never comes from a listing's field, but a writer given one stores it as CR LF,
// as everything in a load file: an expression then parses with the CR LF in it, and a fixed
// field that holds one no longer has its width, and its record is refused.
TEST(LoadRecord, ALineFeedInAFieldIsStoredAsCarriageReturnLineFeed) {
  // The expression has no fixed width, so growing does it no harm: a, LF, b and the continuation's
  // LF are 4 bytes given and 6 stored.
  std::string column = written([](LoadFile& file) {
    std::string record;
    begin_column_record(record, "NAME    ", "TYPE    ", "  1", "a\nb");
    extend_column_record(record, "\n");
    write_column_record(file, record);
  });
  EXPECT_EQ(column, "\"NAME    \",\"TYPE    \",\"  1\",\"a\r\nb\r\n\"\r\n");
  // Just the record's own CR LF is taken off; the one that belongs to the expression stands before
  // the closing quote and stays.
  std::string column_line = line_of(column);
  ColumnFields column_fields;
  ASSERT_EQ(parse_column_fields(column_line, column_fields), nullptr);
  EXPECT_EQ(column_fields.expression, "a\r\nb\r\n");

  // The name is 8 bytes as given and 9 as stored, and the key grows from 1 to 2, so the line is 27
  // bytes where the layout has 25.
  std::string table =
      written([](LoadFile& file) { write_table_record(file, "NAME\n   ", "TABLE   ", "\n"); });
  EXPECT_EQ(table, "\"NAME\r\n   \",\"TABLE   \",\"\r\n\"\r\n");
  TableFields table_fields;
  // Only the verdict is looked at, so the line can be a temporary here. The tests that go on to
  // compare fields keep the line in a variable until they are done.
  EXPECT_NE(parse_table_fields(line_of(table), table_fields), nullptr);

  std::string usage =
      written([](LoadFile& file) { write_usage_record(file, "FORM    ", "COL\n"); });
  // A usage record's column may vary in length, so the same growth, from 4 bytes to 5, is accepted
  // here where the table record was refused.
  EXPECT_EQ(usage, "\"FORM    \",\"COL\r\n\",\" \"\r\n");
  std::string usage_line = line_of(usage);
  UsageFields usage_fields;
  ASSERT_EQ(parse_usage_fields(usage_line, usage_fields), nullptr);
  EXPECT_EQ(usage_fields.column, "COL\r\n");
}

// The writer is given fields at the listing's widths; the parser finds each where the
// record's layout says it stands. Should the two ever part (a width taken from somewhere
// else, a field added on one side), this fails.
TEST(LoadRecord, TheWriterAndTheParserAgreeOnEveryWidth) {
  // Checked while compiling: the record's widths must be the listing's. The rest of the test then
  // checks positions and sizes, which equal widths alone do not settle.
  static_assert(
      column_record_name.width == name_field.width &&
      column_record_type.width == type_field.width &&
      column_record_length.width == length_field.width &&
      table_record_column.width == name_field.width &&
      table_record_table.width == table_field.width && table_record_key.width == key_field.width &&
      usage_record_owner.width == owner_width && usage_record_column.width == column_width);
  // Each field starts from a different character (ABCDEFGH, abcdefgh, 012, KLMNOPQR, #, klmnopqr,
  // 12345678), so two fields swapped fail as surely as one that is shifted.
  std::string name = field_of_width(name_field.width, 'A'),
              type = field_of_width(type_field.width, 'a'),
              length = field_of_width(length_field.width, '0'),
              table = field_of_width(table_field.width, 'K'),
              key = field_of_width(key_field.width, '#'), owner = field_of_width(owner_width, 'k'),
              used = field_of_width(column_width, '1');

  std::string column_line = line_of(written([&](LoadFile& file) {
    std::string record;
    begin_column_record(record, name, type, length, "EXPR");
    write_column_record(file, record);
  }));
  // The fields are first cut out by the layout's constants, without the parser, so a failure tells
  // whether the writer or the parser left the layout.
  EXPECT_EQ(column_line.substr(column_record_name.at, column_record_name.width), name);
  EXPECT_EQ(column_line.substr(column_record_type.at, column_record_type.width), type);
  EXPECT_EQ(column_line.substr(column_record_length.at, column_record_length.width), length);
  // The expression runs to the end of the line, so the closing quote comes along with it.
  EXPECT_EQ(column_line.substr(column_record_expression_at), "EXPR\"");
  // The shortest line has an empty expression and counts its CR LF. Here the line is
  // 1+8+3+8+3+3+3+4+1 = 34 bytes, 36 with CR LF, which is the shortest, 32, and the 4 bytes of
  // EXPR.
  EXPECT_EQ(column_line.size() + record_end.size(), shortest_column_line + 4);
  ColumnFields column_fields;
  ASSERT_EQ(parse_column_fields(column_line, column_fields), nullptr);
  EXPECT_EQ(column_fields.name, name);
  EXPECT_EQ(column_fields.type, type);
  EXPECT_EQ(column_fields.length, length);
  EXPECT_EQ(column_fields.expression, "EXPR");

  std::string table_line =
      line_of(written([&](LoadFile& file) { write_table_record(file, name, table, key); }));
  // A table record has one size only: 1+8+3+8+3+1+1 = 25 bytes. The two constants differ by the CR
  // LF, which table_line_size counts and table_record_size does not.
  EXPECT_EQ(table_line.size(), table_record_size);
  EXPECT_EQ(table_line.size() + record_end.size(), table_line_size);
  EXPECT_EQ(table_line.substr(table_record_column.at, table_record_column.width), name);
  EXPECT_EQ(table_line.substr(table_record_table.at, table_record_table.width), table);
  EXPECT_EQ(table_line.substr(table_record_key.at, table_record_key.width), key);
  TableFields table_fields;
  ASSERT_EQ(parse_table_fields(table_line, table_fields), nullptr);
  EXPECT_EQ(table_fields.column, name);
  EXPECT_EQ(table_fields.table, table);
  EXPECT_EQ(table_fields.key, key);

  std::string usage_line =
      line_of(written([&](LoadFile& file) { write_usage_record(file, owner, used); }));
  EXPECT_EQ(usage_line.substr(usage_record_owner.at, usage_record_owner.width), owner);
  EXPECT_EQ(usage_line.substr(usage_record_column.at, usage_record_column.width), used);
  // With a column of full width, the tail begins right at the column field's end; a shorter column
  // would bring it forward.
  EXPECT_EQ(usage_line.substr(usage_record_column.end()), usage_record_tail);
  // The shortest usage line has an empty column, 19 bytes with its CR LF; 8 bytes of column make
  // it 27.
  EXPECT_EQ(usage_line.size() + record_end.size(), shortest_usage_line + column_width);
  UsageFields usage_fields;
  ASSERT_EQ(parse_usage_fields(usage_line, usage_fields), nullptr);
  EXPECT_EQ(usage_fields.owner, owner);
  EXPECT_EQ(usage_fields.column, used);
}

// Any byte that the layout fixes, changed, and any size the layout forbids, is refused with
// the kind's own words.
TEST(LoadRecord, LinesNotInTheLayoutAreRefused) {
  // The three parsers fill different structs, so each is wrapped in a lambda that hides its
  // struct. The lambdas capture nothing, which is what lets them convert to the plain function
  // pointer here.
  struct Case {
    const char* (*parse)(std::string_view);
    std::string line;
    const char* wrong;  // nullptr: in the layout
  };
  auto column = [](std::string_view line) {
    ColumnFields fields;
    return parse_column_fields(line, fields);
  };
  auto table = [](std::string_view line) {
    TableFields fields;
    return parse_table_fields(line, fields);
  };
  auto usage = [](std::string_view line) {
    UsageFields fields;
    return parse_usage_fields(line, fields);
  };
  // The messages are spelled out rather than taken from the parsers, so a change of wording there
  // has to be made here too.
  const char* not_column = "not a column record (\"NAME\",\"TYPE\",\"LEN\",\"EXPRESSION\")";
  const char* not_table = "not a table record (\"COLUMN\",\"TABLE\",\"K\")";
  const char* not_usage = "not a usage record (\"NAME\",\"COLUMN\",\" \")";
  // The accepted lines mark the lower edge: a column record of 30 bytes with an empty expression
  // passes, and the same line without its last quote, 29 bytes, does not. The line with a 7-byte
  // name is 30 bytes long as well, so its size does not give it away; the fixed quotes and commas
  // no longer standing at their positions do.
  const Case cases[] = {
      {column, "\"CUSTID  \",\"TEXT    \",\"  8\",\"\"", nullptr},
      {column, "\"CUSTID  \",\"TEXT    \",\"  8\",\"", not_column},
      {column, "\"CUSTID \",\"TEXT    \",\"  8\",\" \"", not_column},
      {column, "\"CUSTID  \",\"TEXT     \",\"  8\",\" \"", not_column},
      {column, "\"CUSTID  \",\"TEXT    \",\"  8 \",\" \"", not_column},
      {column, "'CUSTID  \",\"TEXT    \",\"  8\",\" \"", not_column},
      {column, "\"CUSTID  \",\"TEXT    \",\"  8\",\" '", not_column},
      {column, "\"CUSTID  \";\"TEXT    \",\"  8\",\" \"", not_column},
      {column, "", not_column},
      {table, "\"CUSTID  \",\"CUSTOMER\",\"U\"", nullptr},
      {table, "\"CUSTID  \",\"CUSTOMER\",\"UU\"", not_table},
      {table, "\"CUSTID  \",\"CUSTOMER\",\"\"", not_table},
      {table, "\"CUSTID  \",\"CUSTOMER\";\"U\"", not_table},
      {table, "\"CUSTID  \",\"CUSTOMER\",\"U'", not_table},
      {table, "", not_table},
      {usage, "\"CUSTFORM\",\"\",\" \"", nullptr},
      {usage, "\"CUSTFORM\",\"CUSTID  \",\" \"", nullptr},
      {usage, "\"CUSTFORM\",\"CUSTID  \",\"\"", not_usage},
      {usage, "\"CUSTFORM\",\"CUSTID  \",\"x\"", not_usage},
      {usage, "\"CUSTFOR\",\"CUSTID  \",\" \"", not_usage},
      {usage, "\"CUSTFORM\",\" \"", not_usage},
      {usage, "", not_usage},
  };
  for (const Case& c : cases) {
    const char* wrong = c.parse(c.line);
    // The verdicts are compared first and the words only when both sides refuse, so a wrong
    // verdict is reported once.
    EXPECT_EQ(wrong == nullptr, c.wrong == nullptr) << c.line;
    if (wrong != nullptr && c.wrong != nullptr) {
      EXPECT_STREQ(wrong, c.wrong) << c.line;
    }
  }
}

// Records of every kind, with fields of the sizes the writers treat apart (1 and 8 bytes) and
// now and then a line feed, a carriage return or a NUL, between bytes stored as they are: a
// real file, a file in memory, and parts gathered in memory and stored in order all hold the
// bytes that building each record and writing it as text gives.
struct RecordWrite {
  enum Kind { column, table, usage, stored } kind;
  // A column record uses all four, with `first` again as its continuation; a table record uses
  // three, a usage record two, and a stored run `first` alone.
  std::string first, second, third, fourth;
};

std::string random_field(std::mt19937& random) {
  // Repeats in the list are weights: of nine entries two are 1 and three are 8, so over half of
  // the fields have those sizes. The others include an empty field and ones wider than the listing
  // allows, which the writers must store all the same.
  static const std::size_t sizes[] = {0, 1, 1, 8, 8, 8, 3, 12, 30};
  std::string field(sizes[random() % std::size(sizes)], 'x');
  for (char& c : field) {
    std::uint32_t dice = random() % 100;
    // Of a hundred values, 0, 1 and 2 give the three special bytes and the other 97 give capital
    // letters, 3 giving D and 26 giving A.
    c = dice == 0 ? '\n' : dice == 1 ? '\r' : dice == 2 ? '\0' : static_cast<char>('A' + dice % 26);
  }
  return field;
}

// `count` writes, one in ten thousand a stored run larger than a real file's buffer.
std::vector<RecordWrite> random_record_writes(std::mt19937& random, std::size_t count) {
  std::vector<RecordWrite> writes;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t dice = random() % 10000;
    // In ten thousand, 500 are stored runs, 2500 column, 4000 table and 3000 usage records. The
    // one value that makes a huge run, 0, lies in the stored range.
    auto kind = dice < 500    ? RecordWrite::stored
                : dice < 3000 ? RecordWrite::column
                : dice < 7000 ? RecordWrite::table
                              : RecordWrite::usage;
    std::string first = dice == 0    ? std::string(1500000, 's')
                        : dice < 500 ? std::string(random() % 300, 's')
                                     : random_field(random);
    // Values in braces are evaluated from left to right, so the same seed gives the same fields.
    // As arguments of an ordinary call they could be drawn in any order the compiler likes.
    writes.push_back(
        {kind, first, random_field(random), random_field(random), random_field(random)});
  }
  return writes;
}

void write_records(LoadFile& file, const std::vector<RecordWrite>& writes) {
  for (const RecordWrite& w : writes) {
    std::string record;
    switch (w.kind) {
      case RecordWrite::column:
        begin_column_record(record, w.first, w.second, w.third, w.fourth);
        extend_column_record(record, w.first);
        write_column_record(file, record);
        break;
      case RecordWrite::table:
        write_table_record(file, w.first, w.second, w.third);
        break;
      case RecordWrite::usage:
        write_usage_record(file, w.first, w.second);
        break;
      case RecordWrite::stored:
        // A stored run goes in as it is, without the change of LF to CR LF that the records get.
        load_file_write_stored(file, w.first);
        break;
    }
  }
}

// The bytes the simple way: each record built whole, its line feeds stored as CR LF.
std::string expected_bytes(const std::vector<RecordWrite>& writes) {
  std::string bytes;
  for (const RecordWrite& w : writes) {
    std::string text;
    switch (w.kind) {
      case RecordWrite::column:
        text = "\"" + w.first + "\",\"" + w.second + "\",\"" + w.third + "\",\"" + w.fourth +
               w.first + "\"\n";
        break;
      case RecordWrite::table:
        text = "\"" + w.first + "\",\"" + w.second + "\",\"" + w.third + "\"\n";
        break;
      case RecordWrite::usage:
        text = "\"" + w.first + "\",\"" + w.second + "\",\" \"\n";
        break;
      case RecordWrite::stored:
        bytes += w.first;
        // This continues the loop over the writes, not the switch, and so passes by the CR LF step
        // below.
        continue;
    }
    for (char c : text) {
      // A CR is added whatever stands before the LF, so a field that already holds CR LF is stored
      // as CR CR LF.
      if (c == '\n') {
        bytes += '\r';
      }
      bytes += c;
    }
  }
  return bytes;
}

TEST(LoadRecord, RecordsToARealFileInMemoryAndInPartsAlike) {
  ScratchDir dir;
  // The fixed seed makes every run write the same records, so a failure can be repeated.
  std::mt19937 random(1);
  std::vector<RecordWrite> writes = random_record_writes(random, 100000);
  const std::string expected = expected_bytes(writes);

  LoadFile real;
  ASSERT_TRUE(load_file_open(real, "out"));
  write_records(real, writes);
  // The close comes before the error and the contents are looked at, so that whatever is still
  // buffered has been written.
  load_file_close(real);
  EXPECT_EQ(real.error, 0);
  // The texts run to megabytes. EXPECT_EQ would print both on a failure; comparing inside
  // EXPECT_TRUE prints just the verdict.
  EXPECT_TRUE(read_file("out") == expected) << "to a real file";

  EXPECT_TRUE(written([&](LoadFile& file) { write_records(file, writes); }) == expected)
      << "in memory";

  LoadFile joined, part;
  ASSERT_TRUE(load_file_open(joined, "parts"));
  load_file_open_in_memory(part);
  for (std::size_t at = 0; at < writes.size();) {
    // From 0 to 2999 writes, but no more than are left. A count of 0 is allowed: it appends an
    // empty part and the loop draws again.
    std::size_t count = std::min<std::size_t>(random() % 3000, writes.size() - at);
    write_records(part, {writes.begin() + static_cast<std::ptrdiff_t>(at),
                         writes.begin() + static_cast<std::ptrdiff_t>(at + count)});
    // The part already holds CR LF, so it must be appended as stored bytes; written as text, its
    // line ends would become CR CR LF.
    load_file_write_stored(joined, load_file_bytes(part));
    // Opening the part again empties it for the next round. Without this the earlier records would
    // be appended a second time.
    load_file_open_in_memory(part);
    at += count;
  }
  load_file_close(joined);
  EXPECT_EQ(joined.error, 0);
  EXPECT_TRUE(read_file("parts") == expected) << "in parts";
}

// A file that takes no more writes (never opened, or closed) takes no record either.
TEST(LoadRecord, RecordsToAClosedFileAreIgnored) {
  ScratchDir dir;
  LoadFile never_opened;
  write_table_record(never_opened, "A", "B", "C");
  write_usage_record(never_opened, "A", "B");
  // A write that is ignored is not an error, so the error stays 0.
  EXPECT_EQ(never_opened.error, 0);
  LoadFile closed;
  ASSERT_TRUE(load_file_open(closed, "out"));
  // One record goes in while the file is open, so the last check shows both that it was kept and
  // that nothing followed it.
  write_table_record(closed, "KEPT    ", "T       ", " ");
  load_file_close(closed);
  write_table_record(closed, "A", "B", "C");
  // The line feed in the owner takes the path on which a field has to be changed while it is
  // stored, which must be ignored as well.
  write_usage_record(closed, "A\n", "B");
  std::string record;
  begin_column_record(record, "A", "B", "C", "D");
  write_column_record(closed, record);
  // A second close must do nothing and leave the error at 0.
  load_file_close(closed);
  EXPECT_EQ(closed.error, 0);
  EXPECT_EQ(read_file("out"), "\"KEPT    \",\"T       \",\" \"\r\n");
}

}  // namespace
