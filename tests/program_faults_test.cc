// Hostile files: load files that cannot be written, listings that cannot be read, a line of
// 50 MB, every byte value, listings cut short, CR-only line ends and a Ctrl-Z in the middle.
// Whatever comes, the program must end with the right status and message, write only its
// load files and keep every record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace {

const std::vector<std::string> load_files = {"kelvor1.dat", "kelvor2.dat", "forms.lod",
                                             "reports.lod"};

// Every entry the run left is either one of `written` or an entry of `before`, unchanged; and
// every entry of `before` is still there.
void expect_only_written(const DirListing& before, const DirListing& after,
                         const std::vector<std::string>& written) {
  std::set<std::string> may_change(written.begin(), written.end());
  for (const auto& [name, bytes] : after) {
    if (may_change.count(name) == 0) {
      ASSERT_EQ(before.count(name), 1u) << name << " was created";
      EXPECT_TRUE(before.at(name) == bytes) << name << " was changed";
    }
  }
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(after.count(name), 1u) << name << " is gone";
  }
}

// A listing line of blanks with texts at fixed positions.
std::string line_at(std::vector<std::pair<std::size_t, std::string>> texts) {
  std::string line;
  for (const auto& [at, text] : texts) {
    if (text.empty()) {
      continue;
    }
    if (line.size() < at + text.size()) {
      line.resize(at + text.size(), ' ');
    }
    line.replace(at, text.size(), text);
  }
  return line;
}

std::string column_line(const std::string& name, const std::string& type, const std::string& length,
                        const std::string& table, const std::string& key,
                        const std::string& expression = "") {
  return line_at({{5, name}, {14, type}, {23, length}, {38, table}, {48, key}, {55, expression}});
}

std::string continuation_line(const std::string& text) {
  return line_at({{53, text}});
}

std::string quoted(std::vector<std::string> fields) {
  std::string record;
  for (const std::string& field : fields) {
    record += (record.empty() ? "\"" : "\",\"") + field;
  }
  return record + "\"\r\n";
}

// A run on the sample in which files fail: the entries of `before` go in with the sample's
// listings, a link such as "forms.sel@" in place of the sample's file of its name.
struct FailingFileCase {
  const char* what;
  std::vector<std::string> argv;
  DirListing before;
  DirListing written;  // the load files the run still writes, with their bytes
  std::string err;
};

// The run ends with status 3 and exactly the messages of `err`, and leaves what was there
// unchanged beside what it wrote.
void expect_failed_run(const FailingFileCase& c) {
  SCOPED_TRACE(c.what);
  DirListing before = sample_inputs();
  for (const auto& [name, bytes] : c.before) {
    if (name.ends_with('@')) {
      before.erase(name.substr(0, name.size() - 1));
    }
    before[name] = bytes;
  }
  RunDir dir;
  build_directory(dir, before);
  ProgramRun run = run_program(dir, c.argv);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, c.err);
  DirListing expected = before;
  expected.insert(c.written.begin(), c.written.end());
  EXPECT_TRUE(same_files(run.files, expected));
}

TEST(ProgramFaults, LoadFilesThatCannotBeWritten) {
  const DirListing out = sample_outputs();
  const FailingFileCase cases[] = {
      {"column load file /dev/full",
       {"kelvor", "columns.dat", "/dev/full", "t.dat"},
       {},
       {{"t.dat", out.at("kelvor2.dat")},
        {"forms.lod", out.at("forms.lod")},
        {"reports.lod", out.at("reports.lod")}},
       "kelvor: /dev/full: No space left on device\n"},
      {"table load file /dev/full",
       {"kelvor", "columns.dat", "c.dat", "/dev/full"},
       {},
       {{"c.dat", out.at("kelvor1.dat")},
        {"forms.lod", out.at("forms.lod")},
        {"reports.lod", out.at("reports.lod")}},
       "kelvor: /dev/full: No space left on device\n"},
      {"forms.lod a link to /dev/full",
       {"kelvor"},
       {{"forms.lod@", "/dev/full"}},
       {{"kelvor1.dat", out.at("kelvor1.dat")},
        {"kelvor2.dat", out.at("kelvor2.dat")},
        {"reports.lod", out.at("reports.lod")}},
       "kelvor: forms.lod: No space left on device\n"},
      {"reports.lod a link to /dev/full",
       {"kelvor"},
       {{"reports.lod@", "/dev/full"}},
       {{"kelvor1.dat", out.at("kelvor1.dat")},
        {"kelvor2.dat", out.at("kelvor2.dat")},
        {"forms.lod", out.at("forms.lod")}},
       "kelvor: reports.lod: No space left on device\n"},
      {"a program name holding %",
       {"./%s%n", "columns.dat", "c.dat", "/dev/full"},
       {},
       {{"c.dat", out.at("kelvor1.dat")},
        {"forms.lod", out.at("forms.lod")},
        {"reports.lod", out.at("reports.lod")}},
       "./%s%n: /dev/full: No space left on device\n"},
      {"all four, one line each in file order",
       {"kelvor", "columns.dat", "/dev/full", "/dev/full"},
       {{"forms.lod@", "/dev/full"}, {"reports.lod@", "/dev/full"}},
       {},
       "kelvor: /dev/full: No space left on device\n"
       "kelvor: /dev/full: No space left on device\n"
       "kelvor: forms.lod: No space left on device\n"
       "kelvor: reports.lod: No space left on device\n"},
  };
  for (const FailingFileCase& c : cases) {
    expect_failed_run(c);
  }
}

// Reading /proc/self/mem from its start fails with EIO: a listing with a read error. It ends
// like an empty listing and the run goes on.
TEST(ProgramFaults, ListingsThatCannotBeRead) {
  const DirListing out = sample_outputs();
  const FailingFileCase cases[] = {
      {"column listing",
       {"kelvor", "/proc/self/mem", "c.dat", "t.dat"},
       {},
       {{"c.dat", ""}, {"t.dat", ""}, {"forms.lod", ""}, {"reports.lod", ""}},
       "kelvor: /proc/self/mem: Input/output error\n"},
      {"forms.sel",
       {"kelvor"},
       {{"forms.sel@", "/proc/self/mem"}},
       {{"kelvor1.dat", out.at("kelvor1.dat")},
        {"kelvor2.dat", out.at("kelvor2.dat")},
        {"forms.lod", ""},
        {"reports.lod", out.at("reports.lod")}},
       "kelvor: forms.sel: Input/output error\n"},
  };
  for (const FailingFileCase& c : cases) {
    expect_failed_run(c);
  }
}

// One column whose first line runs on for 50 MB: its first 76 characters are the first line,
// every further 76 a continuation line of 23 characters of text, all of which the record
// keeps. forms.sel is one line of 50 MB as well, every 76 characters a selection line.
TEST(ProgramFaults, LinesOf50Megabytes) {
  const std::size_t pieces = 50 * 1000 * 1000 / 76;
  const std::string head = "<<expression begins>>";
  std::string columns = column_line("BIG", "TEXT", " 10", "TBL", "K", head);
  ASSERT_EQ(columns.size(), 76u);
  std::string expression = head;
  columns.reserve(76 * (pieces + 2));
  expression.reserve(head.size() + 23 * pieces);
  char piece[77];
  std::memset(piece, ' ', 53);
  for (std::size_t i = 0; i < pieces; ++i) {
    std::snprintf(piece + 53, 24, "%023zu", i);
    columns.append(piece, 76);
    expression.append(piece + 53, 23);
  }
  columns += "\r\n" + column_line("NEXT", "DATE", "  4", "TBL", "U") + "\r\n";

  std::string forms, records;
  forms.reserve(76 * pieces + 2);
  const char* names[] = {"BIG     ", "NEXT    ", "big     "};
  std::memset(piece, '.', 76);
  for (std::size_t i = 0; i < pieces; ++i) {
    std::snprintf(piece, 19, " F%07zu %s", i, names[i % 3]);
    piece[18] = '.';
    forms.append(piece, 76);
    if (i % 3 != 2) {
      records.append("\"").append(piece + 1, 8).append("\",\"").append(names[i % 3]);
      records.append("\",\" \"\r\n");
    }
  }
  forms += "\r\n";

  RunDir dir;
  DirListing before = {{"columns.dat", columns}, {"forms.sel", forms}};
  build_directory(dir, before);
  ProgramRun run = run_program(dir, {"kelvor"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(
      same_bytes(file_of(run, "kelvor1.dat"), quoted({"BIG     ", "TEXT    ", " 10", expression}) +
                                                  quoted({"NEXT    ", "DATE    ", "  4", " "})));
  EXPECT_EQ(file_of(run, "kelvor2.dat"),
            quoted({"BIG     ", "TBL     ", "K"}) + quoted({"NEXT    ", "TBL     ", "U"}));
  EXPECT_TRUE(same_bytes(file_of(run, "forms.lod"), records));
  expect_only_written(before, run.files, load_files);
}

// Deterministic bytes that lean towards what the listings are made of.
struct Bytes {
  std::uint64_t state;

  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return next() % n; }
  char byte() {
    switch (below(8)) {
      case 0:
        return '\0';
      case 1:
        return ' ';
      case 2:
        return "\",\r\n"[below(4)];
      case 3:
      case 4:
        return static_cast<char>(128 + below(128));
      default: {
        char c = static_cast<char>(below(256));
        return c == 26 ? 'Z' : c;  // a Ctrl-Z would end the listing
      }
    }
  }
  std::string bytes(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      out += byte();
    }
    return out;
  }
  // A name or other field: any byte but a line end.
  std::string name() {
    std::string out = bytes(8);
    for (char& c : out) {
      c = c == '\r' || c == '\n' ? '\0' : c;
    }
    return out;
  }
  std::string line_end() {
    const char* ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", ""};
    return ends[below(6)];
  }
};

std::string random_columns(Bytes& random, std::vector<std::string>& names) {
  std::string listing;
  while (listing.size() < 300 * 1000) {
    switch (random.below(5)) {
      case 0:
        names.push_back(random.name());
        listing += "     " + names.back() + random.bytes(random.below(80));
        break;
      case 1:
      case 2:
        listing += std::string(38, ' ') + random.bytes(random.below(40));
        break;
      case 3:
        listing += std::string(53, ' ') + random.bytes(random.below(30));
        break;
      default:
        listing += random.bytes(random.below(100));
    }
    listing += random.line_end();
  }
  return listing;
}

std::string random_selection(Bytes& random, const std::vector<std::string>& names) {
  std::string listing;
  while (listing.size() < 200 * 1000) {
    listing += random.bytes(10);
    listing += random.below(2) == 0 ? names[random.below(names.size())] : random.name();
    listing += random.bytes(random.below(70)) + random.line_end();
  }
  return listing;
}

// The pieces a listing is read in: carriage returns dropped, up to a Ctrl-Z, at most 76
// characters, a line feed ending a piece.
std::vector<std::string> pieces_of(const std::string& listing) {
  std::string text;
  for (char c : listing) {
    if (c == 26) {
      break;
    }
    if (c != '\r') {
      text += c;
    }
  }
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = std::min<std::size_t>(76, text.size() - at);
    std::size_t line_feed = text.find('\n', at);
    if (line_feed != std::string::npos && line_feed - at < size) {
      size = line_feed - at + 1;
    }
    pieces.push_back(text.substr(at, size));
    at += size;
  }
  return pieces;
}

// A field of an accepted piece: positions at or past its line feed or its end read as blanks.
std::string field(std::string piece, std::size_t at, std::size_t width) {
  if (!piece.empty() && piece.back() == '\n') {
    piece.pop_back();
  }
  piece.resize(std::max(piece.size(), at + width), ' ');
  return piece.substr(at, width);
}

// What the column listing must give, counted from its first lines and table lines: the
// column of each column record, in order, and the column of each table record. A column
// has a table record for its first line and one for each table line, except that the first
// table line takes the place of a first line without a table.
struct Counted {
  std::vector<std::string> columns;
  std::vector<std::string> table_columns;
};

Counted count_lines(const std::string& listing) {
  const std::string blank(8, ' ');
  Counted counted;
  std::optional<std::string> current;
  bool without_table = false;
  for (const std::string& piece : pieces_of(listing)) {
    if (piece.size() < 5 || piece.compare(0, 5, "     ") != 0 || piece.compare(5, 4, "Name") == 0) {
      continue;
    }
    std::string name = field(piece, 5, 8);
    bool has_table = field(piece, 38, 8) != blank;
    if (name != blank && name != current) {
      current = name;
      counted.columns.push_back(name);
      counted.table_columns.push_back(name);
      without_table = !has_table;
    } else if (current && has_table) {
      if (!without_table) {
        counted.table_columns.push_back(*current);
      }
      without_table = false;
    }
  }
  return counted;
}

std::string usage_records(const std::string& listing, const std::vector<std::string>& columns) {
  std::set<std::string> known(columns.begin(), columns.end());
  std::string records;
  for (const std::string& piece : pieces_of(listing)) {
    if (piece.size() > 10 && known.count(piece.substr(10, 8)) == 1) {
      records += quoted({piece.substr(1, 8), piece.substr(10, 8), " "});
    }
  }
  return records;
}

// The records of a load file, each checked to end in CR LF with no other CR or LF in it.
std::vector<std::string> records_of(const std::string& file) {
  std::vector<std::string> records;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find_first_of("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "no line end after " << at;
    if (end == std::string::npos) {
      break;
    }
    EXPECT_EQ(file.compare(end, 2, "\r\n"), 0) << "a lone CR or LF at " << end;
    records.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  return records;
}

bool quoted_layout(const std::string& record, std::vector<std::size_t> widths) {
  std::size_t at = 1;
  for (std::size_t i = 0; i + 1 < widths.size(); ++i) {
    at += widths[i];
    if (record.size() < at + 3 || record.compare(at, 3, "\",\"") != 0) {
      return false;
    }
    at += 3;
  }
  return record.front() == '"' && record.back() == '"' &&
         (widths.back() == 0 ? record.size() > at + 1 : record.size() == at + widths.back() + 1);
}

unsigned char folded(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
}

// False when `a` must sort after `b`: their first difference, after folding a-z, is between
// two characters below 128 and `a` has the greater.
bool may_stand_before(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) {
      return folded(a[i]) >= 128 || folded(b[i]) >= 128 || folded(a[i]) < folded(b[i]);
    }
  }
  return true;
}

TEST(ProgramFaults, EveryByteValueInAllThreeListings) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Bytes random{seed * 0x9E3779B97F4A7C15u};
    std::vector<std::string> names;
    std::string columns = random_columns(random, names);
    Counted counted = count_lines(columns);
    ASSERT_GT(counted.columns.size(), 100u);
    std::string forms = random_selection(random, names);
    std::string reports = random_selection(random, names);

    RunDir dir;
    DirListing before = {{"columns.dat", columns}, {"forms.sel", forms}, {"reports.sel", reports}};
    build_directory(dir, before);
    ProgramRun run = run_program(dir, {"kelvor"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    expect_only_written(before, run.files, load_files);

    std::vector<std::string> column_records = records_of(file_of(run, "kelvor1.dat"));
    std::vector<std::string> written_columns;
    for (const std::string& record : column_records) {
      EXPECT_TRUE(quoted_layout(record, {8, 8, 3, 0})) << ::testing::PrintToString(record);
      written_columns.push_back(record.substr(1, 8));
    }
    EXPECT_EQ(written_columns, counted.columns);

    std::vector<std::string> table_records = records_of(file_of(run, "kelvor2.dat"));
    std::vector<std::string> table_columns;
    for (std::size_t i = 0; i < table_records.size(); ++i) {
      const std::string& record = table_records[i];
      EXPECT_TRUE(quoted_layout(record, {8, 8, 1})) << ::testing::PrintToString(record);
      table_columns.push_back(record.substr(1, 8));
      if (i > 0 && table_columns[i] == table_columns[i - 1]) {
        EXPECT_TRUE(may_stand_before(table_records[i - 1].substr(12, 8), record.substr(12, 8)))
            << ::testing::PrintToString(table_records[i - 1]) << " before "
            << ::testing::PrintToString(record);
      }
    }
    EXPECT_EQ(table_columns, counted.table_columns);

    EXPECT_TRUE(same_bytes(file_of(run, "forms.lod"), usage_records(forms, counted.columns)));
    EXPECT_TRUE(same_bytes(file_of(run, "reports.lod"), usage_records(reports, counted.columns)));
  }
}

// NUL, quotes, commas and bytes above 127 in every field are written as they stand.
TEST(ProgramFaults, EveryByteValueIsWrittenAsItStands) {
  const std::string nul(1, '\0');
  const std::string name = {'N', '\0', '\x80', '\xff', '"', ',', '\t', ' '};
  const std::string type = {'\0', '\0', '\xe9', 'X', ' ', ' ', ' ', '\x7f'};
  const std::string length = {'\0', '\x80', '\xff'};
  const std::string table = {'T', '\xb3', '\0', ' ', ' ', ' ', ' ', '\0'};
  const std::string other_table = {'\0', 'A', ' ', ' ', ' ', ' ', ' ', ' '};
  const std::string expression = {'(', 'A', '\0', 'B', '\xfe', ',', '"'};
  const std::string more = {'\x01', '\x1b', '\xa0', '\0'};
  const std::string columns = column_line(name, type, length, table, "\xdb", expression) + "\r\n" +
                              continuation_line(more) + "\r\n" +
                              line_at({{38, other_table}, {48, nul}}) + "\r\n";
  const std::string owner = {'\0', '\xc4', 'F', ' ', ' ', ' ', ' ', '\xff'};
  const std::string forms = " " + owner + nul + name + "\r\n";

  RunDir dir;
  DirListing before = {{"columns.dat", columns}, {"forms.sel", forms}};
  build_directory(dir, before);
  ProgramRun run = run_program(dir, {"kelvor"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(file_of(run, "kelvor1.dat"), quoted({name, type, length, expression + more}));
  EXPECT_EQ(file_of(run, "kelvor2.dat"),
            quoted({name, other_table, nul}) + quoted({name, table, "\xdb"}));
  EXPECT_EQ(file_of(run, "forms.lod"), quoted({owner, name, " "}));
  expect_only_written(before, run.files, load_files);
}

// Listings cut short, with CR-only line ends or with a Ctrl-Z in the middle, against the
// exact load files.
TEST(ProgramFaults, UnusualLineEnds) {
  const std::string ctrl_z(1, '\x1a');
  struct Case {
    const char* what;
    std::string columns, forms;
    std::string column_records, table_records, form_records;
  };
  const Case cases[] = {
      {"no line end after expression text: its last character is kept",
       column_line("LAST", "TEXT", "  8", "TBL", "K", "(X+Y)"), " F        LAST    ",
       quoted({"LAST    ", "TEXT    ", "  8", "(X+Y)"}), quoted({"LAST    ", "TBL     ", "K"}),
       quoted({"F       ", "LAST    ", " "})},
      {"no line end after continuation text",
       column_line("LAST", "TEXT", "  8", "TBL", "K", "(A+") + "\r\n" + continuation_line("B)"),
       " F        LAST", quoted({"LAST    ", "TEXT    ", "  8", "(A+B)"}),
       quoted({"LAST    ", "TBL     ", "K"}), ""},
      {"cut after the table: the key reads as a blank",
       column_line("LAST", "TEXT", "  8", "TBL", ""), " F        LAST    \r\n F        LAST  ",
       quoted({"LAST    ", "TEXT    ", "  8", " "}), quoted({"LAST    ", "TBL     ", " "}),
       quoted({"F       ", "LAST    ", " "})},
      {"cut in the name", "     LA", " F        LA      ",
       quoted({"LA      ", "        ", "   ", " "}), quoted({"LA      ", "        ", " "}),
       quoted({"F       ", "LA      ", " "})},
      {"CR-only line ends: the lines run together, 76 characters a piece",
       column_line("A", "TEXT", "  8", "T1", "K") + "\r" +
           column_line("B", "TEXT", "  8", "T2", "U") + "\r",
       " F1       A       \r F2       B       \r",
       quoted({"A       ", "TEXT    ", "  8", "        TEXT       8 "}) +
           quoted({"      T2", "       U", "   ", " "}),
       quoted({"A       ", "T1      ", "K"}) + quoted({"      T2", "        ", " "}),
       quoted({"F1      ", "A       ", " "})},
      {"CR-only line ends of 76-character lines: a piece a line",
       line_at({{5, "A"}, {14, "TEXT"}, {23, "  8"}, {38, "T1"}, {48, "K"}, {75, "1"}}) + "\r" +
           line_at({{38, "T0"}, {48, "U"}, {75, " "}}) + "\r",
       line_at({{1, "F1"}, {10, "A"}, {75, " "}}) + "\r" +
           line_at({{1, "F2"}, {10, "A"}, {17, " "}}) + "\r",
       quoted({"A       ", "TEXT    ", "  8", std::string(20, ' ') + "1"}),
       quoted({"A       ", "T0      ", "U"}) + quoted({"A       ", "T1      ", "K"}),
       quoted({"F1      ", "A       ", " "}) + quoted({"F2      ", "A       ", " "})},
      {"Ctrl-Z in the middle ends the listings",
       column_line("A", "TEXT", "  8", "T1", "K") + "\r\n     B        TE" + ctrl_z +
           "XT       8            T2\r\n" + column_line("C", "TEXT", "  8", "T3", "K") + "\r\n",
       " F1       A       \r\n F2       B  " + ctrl_z + "     \r\n F3       A       \r\n",
       quoted({"A       ", "TEXT    ", "  8", " "}) + quoted({"B       ", "TE      ", "   ", " "}),
       quoted({"A       ", "T1      ", "K"}) + quoted({"B       ", "        ", " "}),
       quoted({"F1      ", "A       ", " "})},
      {"Ctrl-Z first", ctrl_z + column_line("A", "TEXT", "  8", "T1", "K") + "\r\n",
       ctrl_z + " F1       A       \r\n", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    DirListing before = {{"columns.dat", c.columns}, {"forms.sel", c.forms}};
    build_directory(dir, before);
    ProgramRun run = run_program(dir, {"kelvor"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(file_of(run, "kelvor1.dat"), c.column_records);
    EXPECT_EQ(file_of(run, "kelvor2.dat"), c.table_records);
    EXPECT_EQ(file_of(run, "forms.lod"), c.form_records);
    expect_only_written(before, run.files, load_files);
  }
}

}  // namespace
