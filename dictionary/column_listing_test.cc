// Tests of the column listing line by line: records, tables, the screen, and where a listing may be
// cut.
#include "dictionary/column_listing.h"
#include "dictionary/column_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "files/load_file.h"
#include "files/text_input.h"
#include "testing/listing_pieces.h"
#include "testing/scratch_dir.h"
#include "testing/state_readers.h"

namespace {

// A listing line with the given texts at their positions and blanks between them; `length`
// pads it with blanks to that many characters before the line feed.
std::string line(std::vector<std::pair<std::size_t, std::string>> fields, std::size_t length = 0) {
  std::string text;
  for (const auto& [at, field] : fields) {
    // Padding up to `at` puts the field at its exact position; an empty field therefore still
    // lengthens the line to where it would have begun.
    if (text.size() < at) {
      text.resize(at, ' ');
    }
    // A field that runs past the next position is overwritten from there on, so the fields have to
    // be given in rising order.
    text.replace(at, field.size(), field);
  }
  if (text.size() < length) {
    text.resize(length, ' ');
  }
  return text + "\n";
}

std::string first(std::string name, std::string type, std::string length, std::string table,
                  std::string key, std::string expression = "") {
  std::vector<std::pair<std::size_t, std::string>> fields = {
      {5, name}, {14, type}, {23, length}, {38, table}, {48, key}};
  // Without an expression the line ends with the key marker at position 48. A one-character key
  // makes 49 characters, which is short of position 55, so the record is closed at once.
  if (!expression.empty()) {
    fields.push_back({55, expression});
  }
  return line(fields);
}

std::string table(std::string table, std::string key, std::string name = "") {
  // The default name leaves the name field blank. Passing the current column's name gives a line
  // that repeats it and yet, lacking a type, still counts as a table line.
  return line({{5, name}, {38, table}, {48, key}});
}

std::string continuation(std::string text) {
  return line({{53, text}});
}

// Stored form of records written with line feeds.
std::string dos(std::string text) {
  std::string out;
  // Expected records are written with plain line feeds for legibility, while the load files hold a
  // carriage return before each one.
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

// One complete pass with its own console, counts and load files, so that cases cannot affect each
// other. Members are built in the order declared: the directory exists before the constructor
// opens the files, and the console before the run that refers to it.
struct Pass {
  ScratchDir dir;
  Console console;
  ColumnRun run{console};
  ColumnPass pass;
  LoadFile column_file, table_file;

  Pass() {
    // With this on, echoes that are cleared again at once are not left out, so a test can look at
    // the screen after any piece.
    console.show_every_change = true;
    load_file_open(column_file, "kelvor1.dat");
    load_file_open(table_file, "kelvor2.dat");
  }
  // Hands over one piece directly, without the reader's cutting or dropping of carriage returns,
  // so the caller must supply the line feed as part of the text.
  void piece(std::string_view text) {
    interpret_column_line(run, text, pass, column_file, table_file);
  }
  // Reads the listing as the program does, in pieces, then finishes the pass.
  void listing(const std::string& bytes) {
    // The bytes go through a real file so that long lines are cut and carriage returns dropped by
    // the reader before interpretation.
    write_file("columns.dat", bytes);
    TextInput input;
    ASSERT_TRUE(text_input_open(input, "columns.dat"));
    for (const std::string& text : pieces_read(input)) {
      piece(text);
    }
    text_input_close(input);
    finish();
  }
  // The finish writes what the pass still holds and leaves the files open, so both are closed
  // here. The tests compare file contents only after this has run.
  void finish() {
    finish_column_listing(run, pass, column_file, table_file);
    load_file_close(column_file);
    load_file_close(table_file);
  }
  std::string columns() { return read_file("kelvor1.dat"); }
  std::string tables() { return read_file("kelvor2.dat"); }
  // Columns and rows count from 1, the text of a row from 0: column 74 with width 2 reads
  // characters 73 and 74.
  std::string screen(int column, int row, int width) {
    return std::string(console_row(console, row).substr(column - 1, width));
  }
};

TEST(ColumnListing, Records) {
  struct Case {
    const char* what;
    std::string listing;
    std::string columns;
    std::string tables;
  };
  // Expected names, types and tables are padded to eight characters and lengths to three; a column
  // without an expression gets one blank as its last field. In the expression case the pieces of
  // 20, 22 and 3 characters join without a separator, and the table line between them does not
  // close the record.
  const Case cases[] = {
      {"one column, one table", first("CUSTID", "INTEGER", "  4", "CUSTOMER", "U"),
       "\"CUSTID  \",\"INTEGER \",\"  4\",\" \"\n", "\"CUSTID  \",\"CUSTOMER\",\"U\"\n"},
      {"tables in name order with their own keys; heading skipped",
       line({{5, "Name"}, {14, "Type"}}) + first("ID", "INTEGER", "  4", "ORDERS", "K") +
           table("CUSTOMER", "U") + table("payment", " ") + table("INVOICE", "K"),
       "\"ID      \",\"INTEGER \",\"  4\",\" \"\n",
       "\"ID      \",\"CUSTOMER\",\"U\"\n\"ID      \",\"INVOICE \",\"K\"\n"
       "\"ID      \",\"ORDERS  \",\"K\"\n\"ID      \",\"payment \",\" \"\n"},
      {"a line in lower case 'name' is no heading", first("name", "TEXT", " 10", "T", "K"),
       "\"name    \",\"TEXT    \",\" 10\",\" \"\n", "\"name    \",\"T       \",\"K\"\n"},
      {"expression over continuation lines, record after its tables",
       first("EXT", "CURRENCY", "  8", "ITEM", " ", "(QTY * UNITPRICE + S") +
           continuation("HIPPING - DISCOUNT * Q") + table("ORDERS", "K") + continuation("TY)") +
           first("NEXT", "TEXT", "  1", "ITEM", " "),
       "\"EXT     \",\"CURRENCY\",\"  8\",\"(QTY * UNITPRICE + SHIPPING - DISCOUNT * QTY)\"\n"
       "\"NEXT    \",\"TEXT    \",\"  1\",\" \"\n",
       "\"EXT     \",\"ITEM    \",\" \"\n\"EXT     \",\"ORDERS  \",\"K\"\n"
       "\"NEXT    \",\"ITEM    \",\" \"\n"},
      {"repeating the name on a table line stays in the column",
       first("PHONE", "TEXT", " 14", "CUSTOMER", " ") + table("EMPLOYEE", " ", "PHONE"),
       "\"PHONE   \",\"TEXT    \",\" 14\",\" \"\n",
       "\"PHONE   \",\"CUSTOMER\",\" \"\n\"PHONE   \",\"EMPLOYEE\",\" \"\n"},
      {"the same name after another column, and one in another case, start new columns",
       first("A", "T", "  1", "X", "1") + first("B", "T", "  2", "X", "2") +
           first("A", "T", "  3", "Y", "3") + first("a", "T", "  4", "Z", "4"),
       "\"A       \",\"T       \",\"  1\",\" \"\n\"B       \",\"T       \",\"  2\",\" \"\n"
       "\"A       \",\"T       \",\"  3\",\" \"\n\"a       \",\"T       \",\"  4\",\" \"\n",
       "\"A       \",\"X       \",\"1\"\n\"B       \",\"X       \",\"2\"\n"
       "\"A       \",\"Y       \",\"3\"\n\"a       \",\"Z       \",\"4\"\n"},
      {"a blank first table is replaced by the first table line",
       first("C", "T", "  1", "", "*") + table("SECOND", "K") + table("FIRST", " "),
       "\"C       \",\"T       \",\"  1\",\" \"\n",
       "\"C       \",\"FIRST   \",\" \"\n\"C       \",\"SECOND  \",\"K\"\n"},
      {"a blank table and no table line give one record with a blank table",
       first("C", "T", "  1", "", "*"), "\"C       \",\"T       \",\"  1\",\" \"\n",
       "\"C       \",\"        \",\"*\"\n"},
      {"fields cut short by the line end read as blanks", "     SHORT    TEXT\n" + table("T", "K"),
       "\"SHORT   \",\"TEXT    \",\"   \",\" \"\n", "\"SHORT   \",\"T       \",\"K\"\n"},
      {"table and continuation lines before the first column are dropped",
       table("EARLY", "K") + continuation("LOST") + first("C", "T", "  1", "T", " "),
       "\"C       \",\"T       \",\"  1\",\" \"\n", "\"C       \",\"T       \",\" \"\n"},
      {"continuation text while no record is open is dropped",
       first("C", "T", "  1", "T", " ") + continuation("NOT AN EXPRESSION"),
       "\"C       \",\"T       \",\"  1\",\" \"\n", "\"C       \",\"T       \",\" \"\n"},
      {"text a table line carries from position 53 is not used",
       first("C", "T", "  1", "T", " ", "(A+") + line({{38, "U"}, {48, "K"}, {53, "IGNORED"}}) +
           continuation("B)"),
       "\"C       \",\"T       \",\"  1\",\"(A+B)\"\n",
       "\"C       \",\"T       \",\" \"\n\"C       \",\"U       \",\"K\"\n"},
      {"quotes and commas are written as they stand",
       first("A\"B,C", "T", "  1", "T,\"", "\"", "(\"x\",y)"),
       "\"A\"B,C   \",\"T       \",\"  1\",\"(\"x\",y)\"\n",
       "\"A\"B,C   \",\"T,\"     \",\"\"\"\n"},
      {"empty listing", "", "", ""},
      {"accepted lines but no column", line({{5, ""}}, 30) + continuation("X"), "", ""},
  };
  for (const Case& c : cases) {
    // A fresh pass for each case keeps columns, counts and files of one listing out of the next.
    Pass pass;
    pass.listing(c.listing);
    EXPECT_EQ(pass.columns(), dos(c.columns)) << c.what;
    EXPECT_EQ(pass.tables(), dos(c.tables)) << c.what;
  }
}

// Rest length: the piece's length from position 5, its line feed included.
TEST(ColumnListing, KindAtBoundaryRestLengths) {
  struct Case {
    const char* what;
    std::string listing;
    std::string columns;
    bool row1_blank;  // after the last piece: cleared, or its echo all blanks
  };
  // A first line of rest length n: n - 1 characters from position 5, then the line feed.
  auto first_of_rest = [](std::size_t rest) {
    std::string text = first("C", "T", "  1", "T", "K");
    // The line feed is taken off so that resizing acts on the text alone; it is put back at the
    // end.
    text.pop_back();
    // The rest counts from position 5 and includes the line feed, so the text has rest + 4
    // characters. Rest 51 gives 55 characters, ending just before the expression; rest 52 gives
    // 56, with a single 'e' at position 55.
    text.resize(rest + 4, ' ');
    if (text.size() > 55) {
      text.replace(55, std::string::npos, std::string(text.size() - 55, 'e'));
    }
    return text + "\n";
  };
  auto continuation_of_rest = [](std::size_t rest) {
    // Continuation text starts at position 53: rest 49 gives 53 blanks and nothing to append,
    // while rest 50 gives 54 characters and appends one 'c'.
    std::string text(rest + 4, ' ');
    if (text.size() > 53) {
      text.replace(53, std::string::npos, std::string(text.size() - 53, 'c'));
    }
    return text + "\n";
  };
  // The expression text keeps the record open; without it the continuation cases would append
  // nothing.
  const std::string open = first("C", "T", "  1", "T", "K", "(E");
  const Case cases[] = {
      {"first line, rest 45", first_of_rest(45), "\"C       \",\"T       \",\"  1\",\" \"\n",
       false},
      {"first line, rest 51", first_of_rest(51), "\"C       \",\"T       \",\"  1\",\" \"\n",
       false},
      {"first line, rest 52", first_of_rest(52), "\"C       \",\"T       \",\"  1\",\"e\"\n", true},
      {"first line, rest 53", first_of_rest(53), "\"C       \",\"T       \",\"  1\",\"ee\"\n",
       true},
      {"continuation, rest 49", open + continuation_of_rest(49),
       "\"C       \",\"T       \",\"  1\",\"(E\"\n", true},
      {"continuation, rest 50", open + continuation_of_rest(50),
       "\"C       \",\"T       \",\"  1\",\"(Ec\"\n", false},
      {"continuation, rest 51", open + continuation_of_rest(51),
       "\"C       \",\"T       \",\"  1\",\"(Ecc\"\n", false},
      {"continuation, rest 52", open + continuation_of_rest(52),
       "\"C       \",\"T       \",\"  1\",\"(Eccc\"\n", true},
      {"blank line of rest 50 appends a blank", open + std::string(54, ' ') + "\n",
       "\"C       \",\"T       \",\"  1\",\"(E \"\n", true},
  };
  for (const Case& c : cases) {
    Pass pass;
    pass.listing(c.listing);
    EXPECT_EQ(pass.columns(), dos(c.columns)) << c.what;
    // The 77 cells from column 4 to 80 are the ones a long line clears. At rest 51 the echo is
    // still there, at rest 52 it is gone; at rest 49 the row is blank because the echo itself is.
    EXPECT_EQ(pass.screen(4, 1, 77) == std::string(77, ' '), c.row1_blank) << c.what;
  }
}

TEST(ColumnListing, LongLinesAndLastLines) {
  const std::string base = first("C", "T", "  1", "T", "K");
  auto with_text = [&](std::size_t length, bool line_feed) {
    std::string text = base.substr(0, base.size() - 1);
    // Blanks fill the gap between the key marker and position 55, so the letters start exactly
    // where the expression does and their count is length - 55.
    text.resize(55, ' ');
    for (std::size_t i = 55; i < length; ++i) {
      text += static_cast<char>('A' + (i - 55) % 26);
    }
    return line_feed ? text + "\n" : text;
  };
  struct Case {
    const char* what;
    std::string listing;
    std::string expression;
    long long accepted;
  };
  // A piece holds at most 76 bytes, its line feed included. With 77 characters the 'V' falls into
  // a second piece, which is not accepted and so adds neither text nor a count. In the case with
  // XYZ the second piece has 65 blanks, of which the 12 from position 53 on are appended before
  // the letters.
  const Case cases[] = {
      {"75 characters and a line feed: one piece", with_text(75, true), "ABCDEFGHIJKLMNOPQRST", 1},
      {"76 characters: the line feed comes as a piece of its own", with_text(76, true),
       "ABCDEFGHIJKLMNOPQRSTU", 1},
      {"77 characters: the 77th starts a piece of its own", with_text(77, true),
       "ABCDEFGHIJKLMNOPQRSTU", 1},
      {"a second piece that begins with five blanks is a line of its own",
       with_text(76, false) + std::string(65, ' ') + "XYZ\n",
       "ABCDEFGHIJKLMNOPQRSTU            XYZ", 2},
      {"last line without a line end keeps its last character", with_text(60, false), "ABCDE", 1},
      {"carriage returns are dropped before the line is measured",
       "\r" + with_text(60, false) + "\r\n", "ABCDE", 1},
  };
  for (const Case& c : cases) {
    Pass pass;
    pass.listing(c.listing);
    EXPECT_EQ(pass.columns(), dos("\"C       \",\"T       \",\"  1\",\"" + c.expression + "\"\n"))
        << c.what;
    EXPECT_EQ(pass.run.accepted_lines, c.accepted) << c.what;
  }
}

TEST(ColumnListing, ExpressionIsNeverCut) {
  std::string listing = first("LONG", "TEXT", "  8", "T", " ", "01234567890123456789");
  std::string expected = "01234567890123456789";
  for (int i = 0; i < 30; ++i) {
    // Text of 22 characters from position 53 makes a line of 75, the longest that still fits one
    // piece with its line feed. Thirty of them after the first 20 characters build an expression
    // of 680.
    std::string text = std::string(22, static_cast<char>('a' + i % 26));
    listing += continuation(text);
    expected += text;
  }
  Pass pass;
  // The record is written when NEXT starts, which also shows that none of the long text carries
  // over into the following record.
  pass.listing(listing + first("NEXT", "TEXT", "  1", "T", " "));
  EXPECT_EQ(pass.columns(), dos("\"LONG    \",\"TEXT    \",\"  8\",\"" + expected +
                                "\"\n\"NEXT    \",\"TEXT    \",\"  1\",\" \"\n"));
}

TEST(ColumnListing, SkippedPiecesLeaveNoTrace) {
  // These fail in different ways: too short, a character before position 5, a tab at the start, or
  // the heading with and without a line end. Each must be turned away before the count, the echo
  // and the column state are touched.
  for (std::string piece :
       std::vector<std::string>{"", "\n", "    \n", "    x" + std::string(60, ' ') + "\n",
                                "\tCUSTID  TEXT\n", "     Name     Type\n", "     Name"}) {
    Pass pass;
    pass.piece(piece);
    EXPECT_EQ(pass.run.accepted_lines, 0) << piece;
    EXPECT_EQ(console_row(pass.console, 1), std::string(80, ' ')) << piece;
    EXPECT_FALSE(pass.pass.current_column.has_value());
  }
}

TEST(ColumnListing, Screen) {
  Pass pass;
  pass.piece(first("CUSTID", "INTEGER", "  4", "CUSTOMER", "U"));
  pass.piece(table("ORDERS", "K"));
  // The first column's record is shown at once; its tables wait for the next column.
  EXPECT_EQ(pass.screen(74, 11, 2), "2 ");
  // Row 11 counts accepted lines, row 12 column records and row 13 table records. CUSTID has no
  // expression, so its record is already counted, while no table has been written yet.
  EXPECT_EQ(pass.screen(74, 12, 2), "1 ");
  EXPECT_EQ(pass.screen(74, 13, 2), "  ");
  // Position p of a line is echoed at column p, so the table at position 38 follows 33 blanks when
  // reading starts at column 5.
  EXPECT_EQ(pass.screen(5, 1, 45), std::string(33, ' ') + "ORDERS    K ");
  // A shorter echo leaves the tail of the longer one before it.
  pass.piece(line({{5, "   "}, {38, "INV"}, {48, "K"}}));
  pass.piece("             xy\n");
  EXPECT_EQ(pass.screen(1, 1, 50),
            std::string(12, ' ') + "xy" + std::string(23, ' ') + "INV       K  ");
  // This first line ends CUSTID, which draws and writes its three tables, and then opens a record
  // that its expression text keeps open.
  pass.piece(first("ORDERNO", "INTEGER", "  4", "ORDERS", "K", "(expression)"));
  EXPECT_EQ(pass.screen(1, 4, 50), " ORDERNO    INTEGER      4" + std::string(23, ' ') + "K");
  // The literal is split after the escape because a hexadecimal escape takes in every hex digit
  // that follows; joined, the '1' would become part of it.
  EXPECT_EQ(pass.screen(32, 5, 16),
            "\xB3"
            "1  CUSTOMER U \xB3");
  // INV was read last but stands second, since the list is kept in name order and not in order of
  // arrival.
  EXPECT_EQ(pass.screen(32, 6, 16),
            "\xB3"
            "2  INV      K \xB3");
  EXPECT_EQ(pass.screen(32, 7, 16),
            "\xB3"
            "3  ORDERS   K \xB3");
  EXPECT_EQ(pass.screen(32, 8, 16),
            "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(pass.screen(74, 13, 2), "3 ");
  // A first line with expression text clears row 1 from column 4 after its echo.
  EXPECT_EQ(pass.screen(1, 1, 80), std::string(80, ' '));
  // The record of ORDERNO is still open and therefore not counted; finishing writes it together
  // with its one table, raising the counts to 2 and 4.
  EXPECT_EQ(pass.screen(74, 12, 2), "1 ");
  pass.finish();
  EXPECT_EQ(pass.screen(74, 12, 2), "2 ");
  EXPECT_EQ(pass.screen(74, 13, 2), "4 ");
  // The last column's tables are written but never drawn.
  EXPECT_EQ(pass.screen(32, 5, 16),
            "\xB3"
            "1  CUSTOMER U \xB3");
}

TEST(ColumnListing, RowOneClearedInTheAttributeOfTheMoment) {
  Pass pass;
  pass.console.show_every_change = false;  // echoes cleared at once are then left out
  pass.console.attribute = 0x1F;
  // Padding to 70 characters takes the line past the length at which row 1 is cleared after the
  // echo.
  std::string long_table_line = line({{38, "T2"}, {48, "K"}}, 70);
  pass.piece(first("A", "T", "  1", "T1", " ", "(E)"));
  pass.piece(long_table_line);
  EXPECT_EQ(console_cell_attribute(pass.console, 4, 1), 0x1F);
  // The first table box turns the intensity off; a later clear of row 1 is in that.
  pass.piece(first("B", "T", "  1", "T1", " ", "(E)"));
  pass.piece(long_table_line);
  // Intensity is bit 0x08 of the attribute, so 0x1F without it is 0x17. The box comes from column
  // A being ended by the first line of B.
  EXPECT_EQ(pass.console.attribute, 0x17);
  for (int column = 4; column <= 80; ++column) {
    EXPECT_EQ(console_cell_attribute(pass.console, column, 1), 0x17) << column;
  }
}

TEST(ColumnListing, CountersGoPast32767) {
  Pass pass;
  // Twenty blanks are enough to be accepted but carry no name, table or continuation text, so only
  // the line count moves.
  std::string piece = line({{5, ""}}, 20);
  for (int i = 0; i < 40000; ++i) {
    pass.piece(piece);
  }
  // The total lies beyond the largest signed 16-bit value, so a counter or a display of that width
  // would show something else.
  EXPECT_EQ(pass.screen(74, 11, 5), "40000");
}

// Every count stays inside its row: up to 9,999,999 from column 74 as always, a longer one
// widened to the left so that it ends at column 80, and nothing spills into the next row.
TEST(ColumnListing, CountsOfTenMillionAndMoreStayInTheirRow) {
  struct Case {
    long long before;  // the count of lines accepted before one more is read
    int column;        // where its row shows it from
    std::string shown;
  };
  // A count of more than seven digits starts at column 81 minus its digits: 8 digits at 73, 11 at
  // 70, 19 at 62. The last case ends on the largest long long, reached without overflow.
  const Case cases[] = {
      {9'999'998, 74, "9999999"},
      {9'999'999, 73, "10000000"},
      {123'456'788, 72, "123456789"},
      {9'999'999'999, 70, "10000000000"},
      {9'223'372'036'854'775'806, 62, "9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Pass pass;
    // Dots in columns 62 to 80 of both rows make every overwritten cell visible, including a blank
    // written where nothing should be.
    for (int row = 11; row <= 12; ++row) {
      console_goto(pass.console, 62, row);
      console_print(pass.console, "%s", std::string(19, '.'));
    }
    // Setting the count directly spares reading billions of lines; the single piece that follows
    // adds one and has the row drawn.
    pass.run.accepted_lines = c.before;
    pass.piece(line({{5, ""}}, 20));
    EXPECT_EQ(pass.screen(62, 11, 19),
              std::string(static_cast<std::size_t>(c.column - 62), '.') + c.shown);
    EXPECT_EQ(pass.screen(62, 12, 19), std::string(19, '.')) << "the table row is untouched";
    EXPECT_EQ(pass.screen(1, 12, 1), " ") << "nothing runs on into the next row";
  }
}

TEST(ColumnListing, ColumnListHoldsEveryStartedNameRepeatsIncluded) {
  Pass pass;
  pass.listing(first("A", "T", "  1", "X", " ") + first("B", "T", "  1", "X", " ") +
               first("A", "T", "  1", "X", " "));
  // A is started twice with B between, and both starts are kept, so the list holds three entries.
  EXPECT_EQ(pass.run.column_names.names.size(), 3u);
  // The index is built once all names are in, before the lookups. A name is looked up in its
  // stored form, padded to eight characters.
  names_build_index(pass.run.column_names);
  EXPECT_TRUE(names_known(pass.run.column_names, "A       "));
  EXPECT_FALSE(names_known(pass.run.column_names, blank_name));
}

}  // namespace

// Where a listing may be cut into parts: before a line that surely starts a column.
TEST(ColumnListing, WhereAColumnSurelyStarts) {
  const std::string a = first("A", "TEXT", "8", "T1", "K");
  const std::string b = first("B", "TEXT", "8", "T1", "K");
  const std::string c = first("C", "TEXT", "8", "T1", "K");
  const std::string a_again = table("T2", "U", "A");  // the current column's name repeated
  // Thirty characters from position 55 make a line of 85, which needs two pieces.
  const std::string long_c = first("C", "TEXT", "8", "T1", "K", std::string(30, 'x'));
  const std::string nul_name = first(std::string(8, '\0'), "TEXT", "8", "T1", "K");
  // The carriage return goes in before the final line feed, so the text passed in must end with
  // one.
  auto crlf = [](std::string text) { return text.insert(text.size() - 1, "\r"); };
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t from;         // the search starts at the line after this byte
    std::string starts_with;  // the line found, or empty for none
  };
  // A search from byte 0 skips the line holding that byte; this filler line takes the loss, so
  // that the line of A is the first one examined.
  const std::string head = "head\n";
  // A cut needs a known name before it. After long_c the search no longer knows the column, so B
  // merely sets the name again and C is the first sure start. Likewise, searching from byte 3
  // skips A, learns B and returns C.
  const Case cases[] = {
      {"the second of two names", head + a + b + c, 0, b},
      {"the current name again starts nothing", head + a + a_again + a + b, 0, b},
      {"table and continuation lines between", head + a + table("T2", "U") + continuation("x") + b,
       0, b},
      {"the heading and skipped lines change nothing",
       head + a + line({{5, "Name"}}) + "junk\n" + "\n" + b, 0, b},
      {"CR LF line ends", head + crlf(a) + crlf(b), 0, crlf(b)},
      {"a line of two pieces makes the name before it unsure", head + a + long_c + b + c, 0, c},
      {"a carriage return inside a line makes it unsure",
       head + a + "     \rB       TEXT\n" + b + c, 0, c},
      {"eight NULs are a name like any other", head + a + nul_name + b, 0, nul_name},
      {"the line holding `from` is not looked at", a + b + c, 3, c},
      {"one name only", head + a + a_again + table("T2", "U"), 0, ""},
      {"a last line without a line feed is not looked at", head + a + b.substr(0, 20), 0, ""},
  };
  for (const Case& c : cases) {
    std::size_t found = find_column_start(c.bytes, c.from, c.bytes.size());
    // The offset is turned back into the whole line with its line end, so a failure shows text
    // instead of a number; no find becomes an empty string.
    std::string line_found = found == std::string::npos
                                 ? ""
                                 : c.bytes.substr(found, c.bytes.find('\n', found) - found + 1);
    EXPECT_EQ(line_found, c.starts_with) << c.what;
  }
  // A start at or past `to` is not given.
  std::string bytes = head + a + b;
  EXPECT_EQ(find_column_start(bytes, 0, bytes.size() - b.size()), std::string::npos);
  // The limit is exclusive: with `to` equal to the start of B nothing is found, and one byte more
  // is enough, even though the rest of B lies beyond it.
  EXPECT_EQ(find_column_start(bytes, 0, bytes.size() - b.size() + 1), bytes.size() - b.size());
}
