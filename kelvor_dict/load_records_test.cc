// The load-file layouts read by position: fields that hold quotes, commas and any byte, and
// records that are not in the layout.
#include "kelvor_dict/load_records.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvor_dict/failure.h"
#include "kelvor_dict/load_reader.h"
#include "testing/scratch_dir.h"

namespace {

using namespace std::string_literals;

// Joins the four fields with their quotes and separators but adds no padding and no CR LF: the
// caller gives the name, type and length in their stored widths.
std::string record_of(std::string_view name, std::string_view type, std::string_view length,
                      std::string_view expression) {
  std::string line = "\"";
  for (std::string_view part : {name, std::string_view("\",\""), type, std::string_view("\",\""),
                                length, std::string_view("\",\""), expression}) {
    line += part;
  }
  return line + "\"";
}

// The name, type and length stand at fixed places, 8, 8 and 3 bytes wide, and the expression takes
// what is left up to the closing quote. The cases hold both sides of the blank rule: one blank is
// no expression, while an empty field or two blanks are one.
TEST(LoadRecords, ColumnRecordFieldsByPosition) {
  struct Case {
    std::string line, name, type, length, expression;
    bool has_expression;
  };
  const Case cases[] = {
      {R"("CUSTID  ","INTEGER ","  4"," ")", "CUSTID", "INTEGER", "  4", " ", false},
      {R"x("EXTPRICE","CURRENCY","  8","(QTY * UNITPRIC)")x", "EXTPRICE", "CURRENCY", "  8",
       "(QTY * UNITPRIC)", true},
      {R"("NOTES   ","NOTE    ","   "," ")", "NOTES", "NOTE", "", " ", false},
      // A quote, a comma and the separator itself inside the expression are data.
      {record_of(R"("A","B" )", R"(C","D   )", " 10", R"(x","y" , ")"), R"("A","B")", R"(C","D)",
       " 10", R"(x","y" , ")", true},
      {"\"  LEAD  \",\"\x81\xE9\x00     \",\"12x\",\"\"\""s, "  LEAD", "\x81\xE9\x00"s, "12x", "\"",
       true},
      {R"("A       ","T       ","  1","")", "A", "T", "  1", "", true},
      {R"("A       ","T       ","1  ","  ")", "A", "T", "1", "  ", true},
      {R"("A       ","T       "," x ","  ")", "A", "T", " x", "  ", true},
  };
  for (const Case& c : cases) {
    ColumnRecord record;
    // An assertion rather than an expectation: after a refusal the record's fields would hold
    // nothing worth comparing.
    ASSERT_EQ(parse_column_record(c.line, record), nullptr) << c.line;
    EXPECT_EQ(record.name, c.name) << c.line;
    EXPECT_EQ(record.type, c.type) << c.line;
    EXPECT_EQ(record.length, c.length) << c.line;
    EXPECT_EQ(record.expression, c.expression) << c.line;
    EXPECT_EQ(record.has_expression, c.has_expression) << c.line;
  }
}

// Table names are cut out by position, as a column record's are, while a usage record's column may
// have another width than 8 and is bounded by what follows it.
TEST(LoadRecords, TableAndUsageRecords) {
  TableRecord table;
  ASSERT_EQ(parse_table_record(R"("CUSTID  ","CUSTOMER","U")", table), nullptr);
  EXPECT_EQ(table.column, "CUSTID");
  EXPECT_EQ(table.table, "CUSTOMER");
  EXPECT_EQ(table.key, "U");
  EXPECT_TRUE(table.has_key);
  // Both names are exactly 8 bytes, and the second holds the separator itself, so splitting the
  // line at its separators would give more than three fields.
  const std::string odd = "\"" + std::string(R"(a"",    )") + "\",\"" + R"(",","B  )" + "\",\" \"";
  // The same record is used again while has_key is still true from the line before: the parser has
  // to clear it for a blank key, not merely leave it alone.
  ASSERT_EQ(parse_table_record(odd, table), nullptr);
  EXPECT_EQ(table.column, R"(a"",)");
  EXPECT_EQ(table.table, R"(",","B)");
  EXPECT_FALSE(table.has_key);

  UsageRecord use;
  ASSERT_EQ(parse_usage_record(R"("CUSTFORM","CUSTID  "," ")", use), nullptr);
  EXPECT_EQ(use.owner, "CUSTFORM");
  EXPECT_EQ(use.column, "CUSTID");
  // A column narrower than 8 is accepted, and its stored width is kept beside the name.
  ASSERT_EQ(parse_usage_record(R"("F       ","CUS"," ")", use), nullptr);
  EXPECT_EQ(use.column, "CUS");
  EXPECT_EQ(use.column_width, 3u);
  ASSERT_EQ(parse_usage_record(R"("F       ",""," ")", use), nullptr);
  EXPECT_EQ(use.column, "");
  // The column ends at the last separator of the record, not at the first: these 9 bytes, with a
  // separator and a blank field inside, are one name.
  ASSERT_EQ(parse_usage_record(R"("F       ","A"," ","B"," ")", use), nullptr);
  EXPECT_EQ(use.column, R"(A"," ","B)");
}

// Chooses the parser a line is given to, since a line right in one layout is wrong in another: a
// good table record is among the lines refused as a column record.
enum class Layout { column, table, usage };

// What the layout's parser says is wrong with the line; nullptr when it accepts it.
const char* wrong_with(Layout layout, const std::string& line) {
  ColumnRecord column;
  TableRecord table;
  UsageRecord use;
  switch (layout) {
    case Layout::column:
      return parse_column_record(line, column);
    case Layout::table:
      return parse_table_record(line, table);
    // Usage is the default branch, so that every path of the function returns a value.
    default:
      return parse_usage_record(line, use);
  }
}

// Most cases spoil one thing in a good record: a field, a width, a separator or a quote. The table
// record with names of 7 and 9 bytes has the right total length, so only a look at the separators'
// places can refuse it. The column record ending in a lone quote shows that one quote cannot both
// open and close the expression.
TEST(LoadRecords, MalformedRecordsAreRefused) {
  const std::pair<Layout, std::string> cases[] = {
      {Layout::column, ""},
      {Layout::column, R"("CUSTID  ","INTEGER ","  4")"},
      {Layout::column, R"("CUSTID ","INTEGER ","  4"," ")"},
      {Layout::column, R"("CUSTID  ","INTEGER ","   4"," ")"},
      {Layout::column, R"("CUSTID  ";"INTEGER ","  4"," ")"},
      {Layout::column, R"("CUSTID  ","INTEGER ","  4"," )"},
      {Layout::column, R"(CUSTID  ","INTEGER ","  4"," ")"},
      {Layout::column, R"("CUSTID  ","INTEGER ","  4",")"},
      {Layout::column, R"("CUSTID  ","CUSTOMER","U")"},
      {Layout::table, ""},
      {Layout::table, R"("CUSTID  ","CUSTOMER","")"},
      {Layout::table, R"("CUSTID  ","CUSTOMER","UK")"},
      {Layout::table, R"("CUSTID ","CUSTOMER ","U")"},
      {Layout::table, R"("CUSTID  ","CUSTOMER","U" )"},
      {Layout::table, R"("CUSTID  ","CUSTOMER",'U')"},
      {Layout::table, R"("CUSTID  ","INTEGER ","  4"," ")"},
      {Layout::usage, ""},
      {Layout::usage, R"("CUSTFORM","CUSTID  ","")"},
      {Layout::usage, R"("CUSTFORM","CUSTID  ","x")"},
      {Layout::usage, R"("CUSTFORM","CUSTID  "," " )"},
      {Layout::usage, R"("CUSTFRM","CUSTID  "," ")"},
      {Layout::usage, R"("CUSTFORM";"CUSTID  "," ")"},
      {Layout::usage, R"("CUSTFORM",""," )"},
  };
  for (const auto& [layout, line] : cases) {
    // Only the presence of a message is checked, and the line is printed because the message alone
    // would not tell which case was accepted.
    EXPECT_NE(wrong_with(layout, line), nullptr) << line;
  }
}

// Blanks may lead but not stand between or after digits, and no sign is taken.
TEST(LoadRecords, LengthNumbers) {
  EXPECT_EQ(length_number("4"), 4);
  EXPECT_EQ(length_number("  40"), 40);
  // Zeros in front are plain decimal digits.
  EXPECT_EQ(length_number("000"), 0);
  EXPECT_EQ(length_number(""), std::nullopt);
  EXPECT_EQ(length_number("1 2"), std::nullopt);
  EXPECT_EQ(length_number("-1"), std::nullopt);
  EXPECT_EQ(length_number("+1"), std::nullopt);
  EXPECT_EQ(length_number("x"), std::nullopt);
  // Twenty nines are above the largest long long, about 9.2 times 10 to the 18th, so the result is
  // nothing, not a clipped number.
  EXPECT_EQ(length_number("99999999999999999999"), std::nullopt);
  EXPECT_EQ(length_text("  4"), "4");
  // Text that is no number comes back whole, its leading blank included.
  EXPECT_EQ(length_text(" 4x"), " 4x");
}

// A bad record anywhere stops the reading, naming the file and the line.
TEST(LoadReader, BadLinesNameTheFileAndTheLine) {
  ScratchDir dir;
  // Put before a bad record, it moves the expected line number: two good ones make the third line
  // the bad one.
  const std::string good = "\"CUSTID  \",\"CUSTOMER\",\"U\"\r\n";
  struct Case {
    std::string bytes, message;
  };
  const Case cases[] = {
      {good + good + "\"CUSTID  \",\"CUSTOMER\",\"UK\"\r\n",
       "kelvor2.dat:3: not a table record (\"COLUMN\",\"TABLE\",\"K\")"},
      {good + "\"CUSTID  \",\"CUSTOMER\",\"U\"\n",
       "kelvor2.dat:2: a line feed without a carriage return before it"},
      {good + "\"CUSTID  \",\"CUSTOMER\",\"U\"",
       "kelvor2.dat:2: the last record has no line end (CR LF)"},
      {good + "\r\n", "kelvor2.dat:2: not a table record (\"COLUMN\",\"TABLE\",\"K\")"},
      {"\n", "kelvor2.dat:1: a line feed without a carriage return before it"},
  };
  // The good table records name CUSTID, so the column file has to hold it; without it the reading
  // would stop at the first good record with another message.
  write_file("kelvor1.dat", "\"CUSTID  \",\"INTEGER \",\"  4\",\" \"\r\n");
  for (const Case& c : cases) {
    write_file("kelvor2.dat", c.bytes);
    try {
      // A new set for each case, since a set reads each file once, from its start.
      LoadSet set{LoadPaths{}};
      read_columns(set, [](const ColumnRecord&) {});
      read_tables(set, [](const TableRecord&) {});
      ADD_FAILURE() << "accepted: " << c.bytes;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status, 2);
      EXPECT_EQ(failure.message, c.message);
    }
  }
}

// Checks that a record is put together whole from several reads and that the next one starts at
// the right byte after it.
TEST(LoadReader, RecordsLongerThanAReadBlock) {
  ScratchDir dir;
  // Three million commas stay far below longest_record, 67,108,864 bytes, so the bound plays no
  // part here.
  const std::string expression(3'000'000, ',');
  const std::string record = "\"X       \",\"TEXT    \",\"  8\",\"" + expression + "\"\r\n";
  write_file("kelvor1.dat", record + record);
  // Empty, but it has to be there: opening the set needs the table file too.
  write_file("kelvor2.dat", "");
  int seen = 0;
  LoadSet set{LoadPaths{}};
  read_columns(set, [&](const ColumnRecord& column) {
    EXPECT_EQ(column.expression, expression);
    ++seen;
  });
  // The comparison above runs only for records visited, so the count catches a reader that visits
  // none or stops after one.
  EXPECT_EQ(seen, 2);
}

TEST(LoadReader, MissingFiles) {
  ScratchDir dir;
  try {
    // The constructor opens the files, so it fails before any read call. Both required files are
    // missing, and the message names the column file.
    LoadSet set{LoadPaths{}};
    ADD_FAILURE() << "a missing column load file was accepted";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status, 2);
    EXPECT_EQ(failure.message, "kelvor1.dat: No such file or directory");
  }
  // An empty file is a valid one with no records, unlike a missing one.
  write_file("kelvor1.dat", "");
  write_file("kelvor2.dat", "");
  LoadSet set{LoadPaths{}};
  read_columns(set, [](const ColumnRecord&) {});
  // The forms file was left at its default name, so its absence is reported by false, not by a
  // failure.
  EXPECT_FALSE(read_forms(set, [](const UsageRecord&) {}));
}

// A relative name keeps its own subdirectory below the given one, and a directory that already
// ends in a slash gets no second one.
TEST(LoadReader, PathsInADirectory) {
  LoadPaths names;
  names.tables = "/elsewhere/tables.dat";
  names.forms = "sub/f.lod";
  LoadPaths paths = paths_in("old", names);
  EXPECT_EQ(paths.columns, "old/kelvor1.dat");
  EXPECT_EQ(paths.tables, "/elsewhere/tables.dat");
  EXPECT_EQ(paths.forms, "old/sub/f.lod");
  EXPECT_EQ(paths_in("old/", names).reports, "old/reports.lod");
  EXPECT_EQ(paths_in("", names).columns, "kelvor1.dat");
}

}  // namespace
