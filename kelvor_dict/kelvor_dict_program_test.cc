// kelvor-dict run as a user runs it, on the sample's load files and on hostile ones, with
// its outputs read back by the programs people read them with: the sqlite3 shell, a Markdown
// renderer (cmark-gfm) and Graphviz's dot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kelvor_version.h"
#include "testing/required_tools.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// The limit for the one test that calls run_child itself, whose script waits on a FIFO and on
// another process's lock and could otherwise hang.
constexpr auto timeout = std::chrono::seconds(60);

// The first argument is the plain name, and the program starts its messages with it, so expected
// errors begin with "kelvor-dict: ". Tests that go through sh or prlimit pass the binary's path
// instead and expect KELVOR_DICT_BINARY there.
ChildRun dict(const RunDir& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "kelvor-dict");
  return run_in(dir, KELVOR_DICT_BINARY, std::move(arguments));
}

// A tool the tests read an output with; a test asks for it with require_tool first.
ChildRun tool(const RunDir& dir, std::vector<std::string> argv) {
  // The arguments are copied, not moved: argv[0] is read in the same call, and the order in which
  // arguments are evaluated is not fixed.
  return run_in(dir, argv[0], argv);
}

// Lists the directory anew at each call, so it shows what the last run left. The ProgramRun is
// there because file_of looks a name up in one.
std::string file_in(const RunDir& dir, const std::string& name) {
  ProgramRun listing;
  listing.files = list_directory(dir);
  return file_of(listing, name);
}

std::string golden(const std::string& name) {
  return source_file("kelvor_dict/golden/" + name);
}

// The four load files of the sample, as kelvor writes them.
void put_sample(const RunDir& dir, const std::string& under = "") {
  for (const auto& [name, bytes] : sample_outputs()) {
    put_file(dir, under.empty() ? name : under + "/" + name, bytes);
  }
}

// Runs one query on kelvor.db in the test's directory. The answer has a line per row, with |
// between columns and nothing for NULL. A failing query marks the test as failed but still returns
// what was printed.
std::string sql(const RunDir& dir, const std::string& query) {
  ChildRun run = tool(dir, {"sqlite3", "-batch", "kelvor.db", query});
  EXPECT_EQ(run.status, 0) << query << ": " << run.err;
  return run.out;
}

TEST(KelvorDictSample, DatabaseDumpIsTheGolden) {
  if (!require_tool("sqlite3")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  ChildRun run = dict(dir, {"sqlite"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // The run's rows hold times; the dump is compared without them (QueriesAUserWouldAsk reads
  // them).
  std::string dump;
  // The dump is read line by line so that the INSERT rows of `run` can be dropped. The table's
  // CREATE statement stays in the comparison.
  std::istringstream lines(sql(dir, ".dump"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("INSERT INTO run VALUES(")) {
      dump += line + "\n";
    }
  }
  EXPECT_TRUE(same_bytes(dump, golden("sample.sql")));
  DirListing files = list_directory(dir);
  // The four load files and the database: a temporary file left beside them would make six.
  EXPECT_EQ(files.size(), 5u) << "only the database is added";
  EXPECT_EQ(files.count("kelvor.db"), 1u);
}

// Runs of blanks and line ends as one blank: SQL as the manual page wraps it.
std::string squeezed(const std::string& text) {
  // A blank is added when the text so far is neither empty nor already ends in one. Leading blanks
  // thus vanish, and a run at the end leaves a single blank: "a  b\n" gives "a b ".
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (!blank || (!out.empty() && out.back() != ' ')) {
      out += blank ? ' ' : c;
    }
  }
  return out;
}

// The schema that the manual page and docs/kelvor-dict.md show is the database's own.
TEST(KelvorDictSample, DocumentedSchemaIsTheDatabases) {
  if (!require_tool("sqlite3")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  ASSERT_EQ(dict(dir, {"sqlite"}).status, 0);
  // The shell prints each statement with a line end after it, so the squeezed schema ends in one
  // blank. The excerpts cut from the documents stop before their last line end, which is why a
  // blank is added to them in the comparisons.
  std::string schema = squeezed(sql(dir, "SELECT sql || ';' FROM sqlite_master"));
  std::string page = source_file("man/kelvor-dict.1");
  std::size_t begin = page.find("CREATE TABLE columns");
  // The excerpt ends at the request that turns filling back on. Were the CREATE TABLE missing,
  // begin would be npos and this search would give npos too, so one assertion covers both.
  std::size_t end = page.find("\n.fi", begin);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(squeezed(page.substr(begin, end - begin)) + " ", schema);
  std::string document = source_file("docs/kelvor-dict.md");
  begin = document.find("CREATE TABLE columns");
  // In the Markdown document the closing fence of the code block ends the excerpt.
  end = document.find("\n```", begin);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(squeezed(document.substr(begin, end - begin)) + " ", schema);
}

TEST(KelvorDictSample, QueriesAUserWouldAsk) {
  if (!require_tool("sqlite3")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  // Names the default output explicitly, so that -o is exercised with the file that sql reads.
  ASSERT_EQ(dict(dir, {"sqlite", "-o", "kelvor.db"}).status, 0);
  struct Case {
    std::string query, answer;
  };
  // The names are asked in small, mixed and capital letters, which checks that the database's
  // comparisons ignore letter case. Several answers also pin the order of the rows: for INVTOTAL
  // the table comes first, then the report, then the computed columns. A blank length, expression
  // or key has to be NULL, not an empty string, hence the typeof and IS NULL queries.
  const Case cases[] = {
      {"PRAGMA user_version", "2\n"},
      {"SELECT kind, name FROM where_used WHERE column_name = 'invtotal'",
       "table|INVOICE\nreport|INVOICE\ncomputed|TAX\ncomputed|AMTDUE\n"},
      {"SELECT seq, name FROM columns WHERE name = 'custid'", "1|CUSTID\n"},
      {"SELECT count(*) FROM column_tables WHERE table_name = 'Customer'", "10\n"},
      {"SELECT * FROM tables WHERE table_name = 'payment'",
       "PAYMENT|CUSTID, INVNO, PAYNO, PAYDATE, AMTPAID, PAYTYPE|INVNO, PAYNO\n"},
      {"SELECT table_name FROM tables",
       "CUSTOMER\nINVOICE\nORDERS\nPAYMENT\nSUPPLIER\nEMPLOYEE\nORDITEM\nPRODUCT\n"},
      {"SELECT kind, file, size, version FROM run",
       "columns|kelvor1.dat|1525|" + std::string(kelvor_version) + "\ntables|kelvor2.dat|1728|" +
           std::string(kelvor_version) + "\nforms|forms.lod|783|" + std::string(kelvor_version) +
           "\nreports|reports.lod|756|" + std::string(kelvor_version) + "\n"},
      {"SELECT count(*) FROM columns", "40\n"},
      {"SELECT kind, name, key FROM where_used WHERE column_name = 'CUSTID'",
       "table|CUSTOMER|U\ntable|INVOICE|K\ntable|ORDERS|K\ntable|PAYMENT|\nform|CUSTFORM|\n"
       "form|ORDFORM|\nreport|INVOICE|\n"},
      {"SELECT name FROM unused_columns",
       "AMTPAID\nDISCOUNT\nLASTUPD\nPAYDATE\nPAYNO\nPAYTYPE\nSHIPDATE\nTAXRATE\n"},
      {"SELECT used_by FROM expression_uses WHERE column_name = 'INVTOTAL'", "TAX\nAMTDUE\n"},
      {"SELECT column_name FROM expression_uses WHERE used_by = 'BONUS'", "SALARY\nHIREDATE\n"},
      {"SELECT name, expression FROM computed_columns WHERE name = 'TAX'",
       "TAX|(INVTOTAL * TAXRATE)\n"},
      {"SELECT column_name, type, length, key FROM table_columns WHERE table_name = 'PAYMENT'",
       "CUSTID|INTEGER|4|\nINVNO|INTEGER|4|K\nPAYNO|INTEGER|4|U\nPAYDATE|DATE|4|\n"
       "AMTPAID|CURRENCY|8|\nPAYTYPE|TEXT|6|\n"},
      {"SELECT typeof(length), typeof(expression) FROM columns WHERE name = 'NOTES'",
       "null|null\n"},
      {"SELECT count(*) FROM column_tables WHERE key IS NULL", "48\n"},
      {"SELECT form FROM form_columns WHERE column_name = 'NOTES'", "CUSTFORM\n"},
      {"SELECT count(*) FROM report_columns", "28\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sql(dir, c.query), c.answer) << c.query;
  }
  // Counts the indexes separately, since none of the answers above would change if one were lost.
  EXPECT_EQ(sql(dir, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), "6\n");

  // The run's times: the column load file's modification time and a making time of this test's
  // run, in UTC.
  struct stat columns {};
  // The expected time is read from the file itself, because put_sample has just written it and its
  // time differs from run to run.
  ASSERT_EQ(::stat((dir.path + "/kelvor1.dat").c_str(), &columns), 0);
  // Whole seconds: unixepoch() rounds the nanoseconds to milliseconds.
  EXPECT_EQ(sql(dir, "SELECT unixepoch(substr(modified, 1, 19)) FROM run WHERE kind = 'columns'"),
            std::to_string(columns.st_mtim.tv_sec) + "\n");
  // DISTINCT folds the rows' making times into one, and stoll reads the first number of the
  // answer, stopping at the line end.
  long long made = std::stoll(sql(dir, "SELECT DISTINCT unixepoch(made) FROM run"));
  long long now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  EXPECT_LE(made, now);
  // A minute's allowance covers a slow machine between the making of the database and this
  // reading.
  EXPECT_GE(made, now - 60);
  // Counts the rows that do not have the expected form, so 0 means that every row has it. The *
  // before Z takes the seconds with whatever fraction follows them.
  EXPECT_EQ(sql(dir,
                "SELECT count(*) FROM run WHERE modified NOT GLOB "
                "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:*Z'"),
            "0\n");
}

// The database's where_used answers as where-used does, for every column, asked in lower case.
TEST(KelvorDictSample, DatabaseAnswersAsTheCommandLine) {
  if (!require_tool("sqlite3")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  ASSERT_EQ(dict(dir, {"sqlite"}).status, 0);
  // `queries` starts as the shell's command line and gets one SELECT per column as a further
  // argument, so a single sqlite3 process answers them in the order of the names. A tab as
  // separator makes its rows look like those of --tsv.
  std::vector<std::string> names, queries = {"sqlite3", "-batch", "-separator", "\t", "kelvor.db"};
  std::istringstream listed(sql(dir, "SELECT lower(name) FROM columns ORDER BY seq"));
  for (std::string name; std::getline(listed, name);) {
    names.push_back(name);
    // coalesce turns a missing key into an empty field, which is what --tsv prints. The name goes
    // into the SQL as it is, so this works for names without an apostrophe, as the sample's are.
    queries.push_back(
        "SELECT column_name, kind, name, coalesce(key, '') FROM where_used "
        "WHERE column_name = '" +
        name + "'");
  }
  // Without the count, a listing cut short would still let the two sides agree on the fewer names.
  ASSERT_EQ(names.size(), 40u);
  // The command and its option go in front of the names already gathered, which turns the list
  // into the arguments of where-used.
  names.insert(names.begin(), {"where-used", "--tsv"});
  ChildRun command_line = dict(dir, names);
  ASSERT_EQ(command_line.status, 0) << command_line.err;
  ChildRun database = tool(dir, queries);
  ASSERT_EQ(database.status, 0) << database.err;
  EXPECT_TRUE(same_bytes(database.out, command_line.out));
  // Agreement alone would also hold if both sides left out the computed columns, so one such row
  // is looked for by itself.
  EXPECT_NE(database.out.find("INVTOTAL\tcomputed\tTAX\t\n"), std::string::npos);
}

TEST(KelvorDictSample, WhereUsed) {
  RunDir dir;
  put_sample(dir, "run");
  // Here -C stands before the command, and in the second run it stands after the names: both
  // places have to work.
  ChildRun run = dict(dir, {"-C", "run", "where-used", "CUSTID", "invtotal", "NOTES"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(same_bytes(run.out, golden("where-used.txt")));
  EXPECT_EQ(run.err, "");

  run = dict(dir, {"where-used", "--tsv", "INVTOTAL", "NOSUCH", "-C", "run"});
  // One unknown name makes the status 1 and is reported on standard error, while the rows of the
  // known name are still printed.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "INVTOTAL\ttable\tINVOICE\t\nINVTOTAL\treport\tINVOICE\t\n"
            "INVTOTAL\tcomputed\tTAX\t\nINVTOTAL\tcomputed\tAMTDUE\t\n");
  EXPECT_EQ(run.err, "kelvor-dict: NOSUCH: no such column\n");
}

// A column that stands more than once shows each of its definitions, once, in file order.
TEST(KelvorDictWhereUsed, EveryDefinitionOfARepeatedColumn) {
  RunDir dir;
  put_sample(dir);
  put_file(
      dir, "kelvor1.dat",
      source_file("tests/golden/sample/kelvor1.dat") +
          "\"NOTES   \",\"TEXT    \",\" 30\",\" \"\r\n\"NOTES   \",\"NOTE    \",\"   \",\" \"\r\n"
          "\"NOTES   \",\"TEXT    \",\"  8\",\"(A)\"\r\n\"NOTES   \",\"TEXT    \",\" 30\",\" "
          "\"\r\n");
  // NOTES now has five definitions: NOTE without a length from the sample, then TEXT 30, NOTE
  // again, TEXT 8 and TEXT 30 again. The two repeats fold away, which leaves NOTE; TEXT 30; TEXT
  // 8. An expression, the (A) here, is not shown.
  ChildRun run = dict(dir, {"where-used", "notes", "custid"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("NOTES (NOTE; TEXT 30; TEXT 8)\n  table     CUSTOMER\n"))
      << run.out;
  // CUSTID has a single definition, so its heading shows no semicolon.
  EXPECT_NE(run.out.find("\nCUSTID (INTEGER 4)\n"), std::string::npos) << run.out;
}

TEST(KelvorDictSample, MarkdownRendersAsMeant) {
  if (!require_tool("cmark-gfm")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  ChildRun run = dict(dir, {"markdown", "-o", "kelvor.md"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string document = file_in(dir, "kelvor.md");
  EXPECT_TRUE(same_bytes(document, golden("sample.md")));
  // Without -o the document goes to standard output, byte for byte as it went to the file.
  EXPECT_EQ(dict(dir, {"markdown"}).out, document) << "standard output gets the same";

  // The anchors are raw HTML, which cmark-gfm keeps with --unsafe, as GitHub and GitLab keep
  // them: every link of the document then leads to an id.
  ChildRun html = tool(dir, {"cmark-gfm", "-e", "table", "--unsafe", "kelvor.md"});
  ASSERT_EQ(html.status, 0) << html.err;
  // One fragment for each kind of thing the document holds: title, diagram link, table heading,
  // rows with links, expression, column, form and report headings, nested list and a count.
  for (const char* part : {
           "<h1><a id=\"data-dictionary\"></a>Data dictionary</h1>",
           "<a href=\"kelvor.svg\">kelvor.svg</a>",
           "<h3><a id=\"t-customer\"></a>Table CUSTOMER</h3>",
           "<td><a href=\"#c-custid\">CUSTID</a></td>\n<td>INTEGER</td>\n"
           "<td align=\"right\">4</td>\n<td>U</td>",
           "<td><a href=\"#c-tax\">TAX</a></td>\n<td>(INVTOTAL * TAXRATE)</td>",
           "<h3><a id=\"c-invtotal\"></a>Column INVTOTAL</h3>",
           "<li>Used in the expressions of: <a href=\"#c-amtdue\">AMTDUE</a>, "
           "<a href=\"#c-tax\">TAX</a></li>",
           "<h3><a id=\"f-custform\"></a>Form CUSTFORM</h3>",
           "<h3><a id=\"r-payroll\"></a>Report PAYROLL</h3>",
           "<li>Tables:\n<ul>\n<li>C: <a href=\"#t-customer\">CUSTOMER</a></li>",
           "<td align=\"right\">40</td>",
       }) {
    EXPECT_NE(html.out.find(part), std::string::npos) << part;
  }
  // The expressions hold asterisks, as in (INVTOTAL * TAXRATE), which Markdown could take for
  // emphasis if they were not escaped.
  EXPECT_EQ(html.out.find("<em>"), std::string::npos) << "no text read as emphasis";
  std::set<std::string> ids;
  std::size_t links = 0;
  // The pattern is 5 bytes long, so the id starts at at + 5 and runs to the next quote. The ids
  // are gathered in full before the links are read, because a link may lead to a later part of the
  // document.
  for (std::size_t at = 0; (at = html.out.find(" id=\"", at)) != std::string::npos; ++at) {
    ids.insert(html.out.substr(at + 5, html.out.find('"', at + 5) - at - 5));
  }
  // Only links within the document are followed: the pattern is 7 bytes long and ends in #, so the
  // anchor starts at at + 7.
  for (std::size_t at = 0; (at = html.out.find("href=\"#", at)) != std::string::npos; ++at) {
    std::string anchor = html.out.substr(at + 7, html.out.find('"', at + 7) - at - 7);
    EXPECT_TRUE(ids.contains(anchor)) << anchor;
    ++links;
  }
  // The exact count shows that the loop did find links; with none at all its checks would pass
  // unnoticed.
  EXPECT_EQ(links, 318u);
}

// The split document: README.md and a file for each table, form and report, every link
// between them leading to a file and an anchor there.
TEST(KelvorDictSample, SplitMarkdownLinksAcrossFiles) {
  if (!require_tool("cmark-gfm")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  put_file(dir, "kelvor-dict.yml", "tables:\n  ORDERS: What was ordered & when.\n");
  ChildRun run = dict(dir, {"markdown", "--split", "md"});
  ASSERT_EQ(run.status, 0) << run.err;
  DirListing files = list_directory(dir);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    // The listing names directories with a slash at the end; they are left out so that the count
    // below is one of files.
    if (name.starts_with("md/") && !name.ends_with("/")) {
      names.push_back(name);
    }
  }
  EXPECT_EQ(names.size(), 1u + 1u + 8u + 4u + 4u) << "README.md, the mark, tables, forms, reports";
  EXPECT_TRUE(files.contains("md/tables/CUSTOMER.md"));
  EXPECT_TRUE(files.contains("md/forms/CUSTFORM.md"));
  EXPECT_TRUE(files.contains("md/reports/PAYROLL.md"));
  const std::string& orders = files["md/tables/ORDERS.md"];
  // The description comes from kelvor-dict.yml. Its & is escaped for Markdown, so the source holds
  // \& where the page shows a plain &.
  EXPECT_NE(orders.find("# <a id=\"table\"></a>Table ORDERS\n\n[The index](../README.md)\n\n"
                        "What was ordered \\& when.\n"),
            std::string::npos)
      << orders;
  // The row of a column in a table's own file: type, length and key, then the other tables with
  // their keys in brackets, the forms and the reports. ORDERS itself is not among the tables
  // listed.
  EXPECT_NE(orders.find("| <a id=\"c-custid\"></a>CUSTID | INTEGER | 4 | K |   | "
                        "[CUSTOMER](../tables/CUSTOMER.md) (U), [INVOICE](../tables/INVOICE.md) "
                        "(K), [PAYMENT](../tables/PAYMENT.md) | [CUSTFORM](../forms/CUSTFORM.md), "
                        "[ORDFORM](../forms/ORDFORM.md) | [INVOICE](../reports/INVOICE.md) | none "
                        "|\n"),
            std::string::npos)
      << orders;
  // Every link leads to a file of the document, and its anchor to an id in that file.
  std::map<std::string, std::set<std::string>> ids;
  for (const std::string& name : names) {
    // The mark is one of the names but no Markdown document, so it is not rendered.
    if (name.ends_with(".md")) {
      ChildRun html = tool(dir, {"cmark-gfm", "-e", "table", "--unsafe", name});
      for (std::size_t at = 0; (at = html.out.find(" id=\"", at)) != std::string::npos; ++at) {
        ids[name].insert(html.out.substr(at + 5, html.out.find('"', at + 5) - at - 5));
      }
      // A link without # has the empty anchor, which this entry makes valid for every rendered
      // file.
      ids[name].insert("");
    }
  }
  std::size_t links = 0;
  for (const std::string& name : names) {
    const std::string& text = files[name];
    // Links are read from the Markdown source, where a target stands between "](" and the next
    // closing bracket.
    for (std::size_t at = 0; (at = text.find("](", at)) != std::string::npos; ++at) {
      std::string link = text.substr(at + 2, text.find(')', at) - at - 2);
      // The diagram is not made by this command, and links within a page are not followed here.
      if (link == "kelvor.svg" || link.starts_with("#")) {
        continue;
      }
      std::string file = link.substr(0, link.find('#'));
      std::string anchor =
          link.find('#') == std::string::npos ? "" : link.substr(link.find('#') + 1);
      std::string target =
          fs::path(fs::path(name).parent_path() / file).lexically_normal().string();
      // The file is looked up first, so that ids[target] does not add an entry for a file that is
      // missing.
      EXPECT_TRUE(ids.contains(target) && ids[target].contains(anchor)) << name << ": " << link;
      ++links;
    }
  }
  // A lower bound, so that a change in how links are written cannot leave the loop with nothing to
  // check.
  EXPECT_GT(links, 200u);
}

TEST(KelvorDictSample, GraphRendersWithDot) {
  if (!require_tool("dot")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  ASSERT_EQ(dict(dir, {"dot", "-o", "kelvor.dot"}).status, 0);
  std::string graph = file_in(dir, "kelvor.dot");
  EXPECT_TRUE(same_bytes(graph, golden("sample.dot")));
  ChildRun svg = tool(dir, {"dot", "-Tsvg", "kelvor.dot"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  // Counts in the rendered SVG and not in the graph's source, so the numbers are of what dot drew.
  auto count = [&](const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = 0; (at = svg.out.find(part, at)) != std::string::npos; ++at) {
      ++found;
    }
    return found;
  };
  // One node for each of the sample's eight tables.
  EXPECT_EQ(count("class=\"node\""), 8u);
  EXPECT_EQ(count("class=\"edge\""), 13u);
  EXPECT_EQ(count(">CUSTOMER</text>"), 1u);
  EXPECT_EQ(count(">CUSTID</text>"), 6u);
}

// One table and its neighbours, the table named in any letter case: U columns lead from
// their table, other keyed columns join both ways.
TEST(KelvorDictSample, GraphOfOneTable) {
  if (!require_tool("dot")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  ASSERT_EQ(dict(dir, {"dot", "--table", "customer", "-o", "customer.dot"}).status, 0);
  // The output file is compared first: the runs below must leave it as it is now.
  EXPECT_TRUE(same_bytes(file_in(dir, "customer.dot"), golden("sample-customer.dot")));
  ChildRun svg = tool(dir, {"dot", "-Tsvg", "customer.dot"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find(">CUSTOMER</text>"), std::string::npos);

  // Distance 2 also takes in the neighbours' neighbours. Each of the three tables has to appear
  // here and be absent from customer.dot, which was made with the default distance.
  ChildRun wider = dict(dir, {"dot", "--table", "CUSTOMER", "--distance", "2"});
  ASSERT_EQ(wider.status, 0) << wider.err;
  for (const char* table : {"EMPLOYEE", "ORDITEM", "PRODUCT"}) {
    EXPECT_NE(wider.out.find("[label=\""s + table + "\"]"), std::string::npos) << table;
    EXPECT_EQ(file_in(dir, "customer.dot").find(table), std::string::npos) << table;
  }
  // EMPID is marked U in the table drawn as t6, so its edge is an arrow and not the undirected --
  // of other keyed columns.
  EXPECT_NE(wider.out.find("  t6 -> t3 [label=\"EMPID\"];\n"), std::string::npos) << wider.out;

  // A table that is not found gives status 1, and the customer.dot of the first run has to survive
  // although it is named as the output.
  ChildRun none = dict(dir, {"dot", "--table", "CUSTOMERS", "-o", "customer.dot"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "kelvor-dict: CUSTOMERS: no such table\n");
  EXPECT_TRUE(same_bytes(file_in(dir, "customer.dot"), golden("sample-customer.dot")));
}

// 300 tables in a ring, each sharing a keyed column with the next, and one column keyed in
// all of them: the diagram draws 200 tables and says what it leaves out, and dot lays it out.
TEST(KelvorDictGraph, BigDictionaryBounded) {
  if (!require_tool("dot")) {
    return;
  }
  RunDir dir;
  // T000 to T299: the first 200 by name are T000 to T199.
  auto padded = [](const char* prefix, int i) {
    // Adding 1000 and cutting the first digit pads with zeros: 7 gives 1007 and then 007. With the
    // prefix and four blanks the name fills the 8 characters of a field, and names sort in the
    // order of their numbers.
    std::string digits = std::to_string(1000 + i).substr(1);
    return prefix + digits + std::string(7 - digits.size(), ' ');
  };
  std::string columns = "\"STAMP   \",\"DATE    \",\"  4\",\" \"\r\n", records;
  for (int i = 0; i < 300; ++i) {
    // The remainder closes the ring: the table after T299 is T000.
    std::string table = padded("T", i), next = padded("T", (i + 1) % 300);
    std::string column = padded("C", i);
    columns += "\"" + column + "\",\"INTEGER \",\"  4\",\" \"\r\n";
    // The column is keyed in its own table and plain in the next one, which gives one edge between
    // the two, 300 in all. STAMP is keyed everywhere and would by itself join each of the 44850
    // pairs of tables.
    records += "\"" + column + "\",\"" + table + "\",\"K\"\r\n";
    records += "\"" + column + "\",\"" + next + "\",\" \"\r\n";
    records += "\"STAMP   \",\"" + table + "\",\"K\"\r\n";
  }
  put_file(dir, "kelvor1.dat", columns);
  put_file(dir, "kelvor2.dat", records);
  ChildRun run = dict(dir, {"dot"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto count = [&](const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = 0; (at = run.out.find(part, at)) != std::string::npos; ++at) {
      ++found;
    }
    return found;
  };
  // The pattern includes the T of the table names, so the note that stands for the tables left out
  // is not counted.
  EXPECT_EQ(count(" [label=\"T"), 200u);
  EXPECT_EQ(count(" -- "), 199u);  // a ring of 300 cut to 200 of its tables
  EXPECT_NE(run.out.find("  // The 200 of 300 tables with the most neighbours, and 199 of 300 "
                         "edges between them.\n"),
            std::string::npos)
      << run.out;
  // The remainder is told in numbers: 300 - 200 tables and 300 - 199 edges. STAMP is named there
  // because its edges are not drawn at all.
  EXPECT_NE(run.out.find("  more [shape=plaintext, label=\"and 100 more tables and 101 more "
                         "edges\\lSTAMP in 300 tables, keyed in 300: not drawn\\l"),
            std::string::npos)
      << run.out;
  put_file(dir, "big.dot", run.out);
  // dot has to accept the bounded graph and finish; what it draws is not looked at.
  ChildRun svg = tool(dir, {"dot", "-Tsvg", "big.dot"});
  EXPECT_EQ(svg.status, 0) << svg.err;
}

TEST(KelvorDictDiff, TwoRuns) {
  RunDir dir;
  put_sample(dir, "old");
  for (const char* name : {"kelvor1.dat", "kelvor2.dat", "forms.lod", "reports.lod"}) {
    put_file(dir, "new/"s + name, source_file("kelvor_dict/fixtures/changed/"s + name));
  }
  ChildRun run = dict(dir, {"diff", "old", "new"});
  // The statuses follow diff's own: 1 for differences, 0 for none, 2 for trouble such as a
  // directory that does not exist.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(same_bytes(run.out, golden("changed.diff")));
  EXPECT_EQ(run.err, "");

  run = dict(dir, {"diff", "old", "old"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");

  run = dict(dir, {"diff", "old", "missing"});
  EXPECT_EQ(run.status, 2);
  // The first file read of the missing run is the one named, with its directory in front.
  EXPECT_EQ(run.err, "kelvor-dict: missing/kelvor1.dat: No such file or directory\n");
}

// A column named twice is compared by its occurrences: the second with the second.
TEST(KelvorDictDiff, RepeatedColumnsByOccurrence) {
  RunDir dir;
  const std::string a = "\"A       \",\"TEXT    \",\"  1\",\" \"\r\n";
  const std::string a2 = "\"A       \",\"TEXT    \",\"  2\",\" \"\r\n";
  put_file(dir, "old/kelvor1.dat", a + a);
  // The old run has A with lengths 1, 1 and the new one 1, 2, 1. The first pair is equal, the
  // second gives 1 -> 2, and the third has no partner and counts as added. Matching by content
  // instead would show just one column added.
  put_file(dir, "new/kelvor1.dat", a + a2 + a);
  put_file(dir, "old/kelvor2.dat", "");
  put_file(dir, "new/kelvor2.dat", "");
  ChildRun run = dict(dir, {"diff", "old", "new"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Columns added:\n  A\n\nLengths changed:\n  A: 1 -> 2\n");
}

// The lines that two runs' files begin with alike are left out of the comparison, and a file of
// the old run's bytes is not read again: a change after them, a record cut short, a file one
// run lacks and a file checked against other columns are told all the same.
TEST(KelvorDictDiff, FilesThatBeginAlike) {
  const std::string a = "\"A       \",\"TEXT    \",\"  1\",\" \"\r\n";
  const std::string b = "\"B       \",\"TEXT    \",\"  1\",\" \"\r\n";
  const std::string b_long = "\"B       \",\"TEXT    \",\"  2\",\" \"\r\n";
  const std::string b_number = "\"B       \",\"INTEGER \",\"  1\",\" \"\r\n";
  // A table record for each of the two columns, of equal length, so cutting the string in half
  // leaves the record of A whole.
  const std::string in_t = "\"A       \",\"T       \",\"K\"\r\n\"B       \",\"T       \",\" \"\r\n";
  const std::string form = "\"F       \",\"B       \",\" \"\r\n";
  struct Case {
    std::string what;
    // The two lists hold the files of a run by name. A file not listed is not made, which is how a
    // run without form usage, or without a table file, is set up.
    std::vector<std::pair<std::string, std::string>> old_files, new_files;
    int status;
    std::string out, err;
  };
  // Each case puts its change where a shortcut over equal beginnings could miss it. The table file
  // that is the same in both runs becomes an error when the new run loses column B, since its
  // second record then names no column. The last case has two faults, and the one in the old run
  // is the one told.
  const Case cases[] = {
      {"records added at the end",
       {{"kelvor1.dat", a}, {"kelvor2.dat", ""}},
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", ""}},
       1,
       "Columns added:\n  B\n",
       ""},
      {"records taken from the end",
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", in_t}},
       {{"kelvor1.dat", a}, {"kelvor2.dat", in_t.substr(0, in_t.size() / 2)}},
       1,
       "Columns removed:\n  B\n\nTables lost:\n  B: T\n",
       ""},
      {"the last record changed in one byte",
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", in_t}},
       {{"kelvor1.dat", a + b_long}, {"kelvor2.dat", in_t}},
       1,
       "Lengths changed:\n  B: 1 -> 2\n",
       ""},
      {"the new run's last record cut short",
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", ""}},
       {{"kelvor1.dat", a + b.substr(0, b.size() - 2)}, {"kelvor2.dat", ""}},
       2,
       "",
       "kelvor-dict: new/kelvor1.dat:2: the last record has no line end (CR LF)\n"},
      {"the same table file, a column fewer",
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", in_t}},
       {{"kelvor1.dat", a}, {"kelvor2.dat", in_t}},
       2,
       "",
       "kelvor-dict: new/kelvor2.dat:2: column B is not in new/kelvor1.dat\n"},
      {"the same form file, a type changed",
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", in_t}, {"forms.lod", form}},
       {{"kelvor1.dat", a + b_number}, {"kelvor2.dat", in_t}, {"forms.lod", form}},
       1,
       "Types changed:\n  B: TEXT -> INTEGER\n",
       ""},
      {"forms in the new run only",
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", ""}},
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", ""}, {"forms.lod", form}},
       1,
       "Form usage added:\n  F: B\n",
       ""},
      {"forms in the old run only",
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", ""}, {"forms.lod", form}},
       {{"kelvor1.dat", a + b}, {"kelvor2.dat", ""}},
       1,
       "Form usage removed:\n  F: B\n",
       ""},
      {"a broken old run and a new run without its table file",
       {{"kelvor1.dat", a}, {"kelvor2.dat", in_t}},
       {{"kelvor1.dat", a}},
       2,
       "",
       "kelvor-dict: old/kelvor2.dat:2: column B is not in old/kelvor1.dat\n"},
  };
  for (const Case& c : cases) {
    // A new directory for each case: files left over from an earlier one would hide that a run
    // lacks them.
    RunDir dir;
    for (const auto& [name, bytes] : c.old_files) {
      put_file(dir, "old/" + name, bytes);
    }
    for (const auto& [name, bytes] : c.new_files) {
      put_file(dir, "new/" + name, bytes);
    }
    ChildRun run = dict(dir, {"diff", "old", "new"});
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}

// Names and expressions that hold what the formats give a meaning to come out as themselves.
TEST(KelvorDictHostile, EveryOutputKeepsTheText) {
  if (!require_tool("sqlite3") || !require_tool("cmark-gfm") || !require_tool("dot")) {
    return;
  }
  RunDir dir;
  const std::string name = "|*_`<&\"\x82";      // 8 bytes, \x82 is é
  // The s suffix matters: it makes a std::string of the literal's full length, where a plain
  // literal would end at the NUL.
  const std::string table = "T,\"\\n\x01\0Z"s;  // 8 bytes: quote, backslash, SOH, NUL
  const std::string expression = "<b>\"x\",'y' & [z](u) `q` *e* \x9C";  // \x9C is £
  // The load files are in code page 437 while the outputs are in UTF-8, so the bytes above ASCII
  // have to be converted and the rest has to come through as it stands.
  put_file(dir, "kelvor1.dat", "\"" + name + "\",\"TEXT    \",\" 10\",\"" + expression + "\"\r\n");
  put_file(
      dir, "kelvor2.dat",
      "\"" + name + "\",\"" + table + "\",\"K\"\r\n" + "\"" + name + "\",\"OTHER   \",\" \"\r\n");
  put_file(dir, "forms.lod", "\"F&<b>   \",\"" + name + "\",\" \"\r\n");

  ASSERT_EQ(dict(dir, {"sqlite"}).status, 0);
  // hex shows the stored bytes without the shell's printing in between. The name's last byte 82
  // has become C3A9, so 8 bytes in the file are 9 in the database, and 9C has become C2A3.
  EXPECT_EQ(sql(dir, "SELECT hex(name), hex(expression) FROM columns"),
            "7C2A5F603C2622C3A9|3C623E2278222C2779272026205B7A5D28752920607160202A652A20C2A3\n");
  // The NUL is stored inside the text, as the 00 before the last byte: nothing cuts the name short
  // there.
  EXPECT_EQ(sql(dir, "SELECT hex(table_name) FROM column_tables WHERE key = 'K'"),
            "542C225C6E01005A\n");

  ASSERT_EQ(dict(dir, {"markdown", "-o", "d.md"}).status, 0);
  // With raw HTML allowed, as the anchors need: still no name makes markup.
  std::string html = tool(dir, {"cmark-gfm", "-e", "table", "--unsafe", "d.md"}).out;
  // The id is made of the UTF-8 bytes, each written as _ and two digits here, so é takes two
  // groups, _c3_a9. The heading beside it shows the name itself, escaped for HTML.
  EXPECT_NE(html.find("<h3><a id=\"c-_7c_2a_5f_60_3c_26_22_c3_a9\"></a>Column "
                      "|*_`&lt;&amp;&quot;\xC3\xA9</h3>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<td>&lt;b&gt;&quot;x&quot;,'y' &amp; [z](u) `q` *e* \xC2\xA3</td>"),
            std::string::npos)
      << html;
  // In the id the capital F becomes f, while the small b is escaped as _62. Names that differ in
  // letter case therefore get different ids.
  EXPECT_NE(html.find("<h3><a id=\"f-f_26_3c_62_3e\"></a>Form F&amp;&lt;b&gt;</h3>"),
            std::string::npos)
      << html;
  // The names hold what would make bold, code and emphasis. None of those elements may come out.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<code>"), std::string::npos);
  EXPECT_EQ(html.find("<em>"), std::string::npos);

  ASSERT_EQ(dict(dir, {"dot", "-o", "d.dot"}).status, 0);
  ChildRun svg = tool(dir, {"dot", "-Tsvg", "d.dot"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  // Read from the SVG, so the name has passed through both the graph's quoting and dot's own
  // escaping.
  EXPECT_NE(svg.out.find(">|*_`&lt;&amp;&quot;\xC3\xA9</text>"), std::string::npos) << svg.out;
  EXPECT_NE(svg.out.find(">T,&quot;\\n"), std::string::npos) << svg.out;

  // On the command line the name is given in UTF-8, not in the load file's code page, and has to
  // find the same column.
  const std::string utf8_name = "|*_`<&\"\xC3\xA9";
  ChildRun used = dict(dir, {"where-used", "--tsv", utf8_name});
  EXPECT_EQ(used.status, 0) << used.err;
  // In --tsv a backslash is doubled and control bytes are written as \x01 and \x00. The table's
  // own backslash and n thus cannot be read as a line end.
  EXPECT_EQ(used.out, utf8_name + "\ttable\tT,\"\\\\n\\x01\\x00Z\tK\n"s + utf8_name +
                          "\ttable\tOTHER\t\n" + utf8_name + "\tform\tF&<b>\t\n");
}

// The sample's load files with the listings they were made from beside them.
void put_sample_with_listings(const RunDir& dir, const std::string& under = "") {
  // The listings stand beside the load files because lint looks for them there when --listings is
  // not given.
  put_sample(dir, under);
  for (const auto& [name, bytes] : sample_inputs()) {
    put_file(dir, under.empty() ? name : under + "/" + name, bytes);
  }
}

// Checks what the readers of SARIF require of a log, and prints each result as
// "URI:LINE LEVEL RULE" for the test to compare.
constexpr const char* sarif_check = R"(
import json, sys
log = json.load(open(sys.argv[1], encoding="utf-8"))
assert log["version"] == "2.1.0"
assert log["$schema"].endswith("sarif-schema-2.1.0.json")
assert len(log["runs"]) == 1
driver = log["runs"][0]["tool"]["driver"]
assert driver["name"] == "kelvor-dict" and isinstance(driver["version"], str)
levels = {"none", "note", "warning", "error"}
ids = [rule["id"] for rule in driver["rules"]]
assert len(set(ids)) == len(ids)
for rule in driver["rules"]:
    assert rule["shortDescription"]["text"] and rule["help"]["text"]
    assert rule["defaultConfiguration"]["level"] in levels
for result in log["runs"][0]["results"]:
    assert driver["rules"][result["ruleIndex"]]["id"] == result["ruleId"]
    assert result["level"] in levels and result["message"]["text"]
    location = result["locations"][0]["physicalLocation"]
    assert location["region"]["startLine"] >= 1
    print(location["artifactLocation"]["uri"] + ":" + str(location["region"]["startLine"]),
          result["level"], result["ruleId"])
)";

TEST(KelvorDictLint, SampleWithItsListings) {
  RunDir dir;
  put_sample_with_listings(dir, "run");
  ChildRun run = dict(dir, {"-C", "run", "lint"});
  // Findings make the status 1, although the report itself went well and nothing is said on
  // standard error.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(same_bytes(run.out, golden("sample.lint")));
  EXPECT_EQ(run.err, "");
  // --fail-on changes the status and not the report: the same findings are printed, but warnings
  // and notes no longer count as a failure.
  run = dict(dir, {"-C", "run", "lint", "--fail-on", "error"});
  EXPECT_EQ(run.status, 0) << "the sample has no error: " << run.err;
  EXPECT_TRUE(same_bytes(run.out, golden("sample.lint")));

  // The listings named apart: the same findings, with the listing's directory in their names.
  fs::rename(dir.path + "/run/columns.dat", dir.path + "/columns.dat");
  // The listings go up one level, out of the directory that -C enters, so they are named from
  // there as "..".
  fs::rename(dir.path + "/run/forms.sel", dir.path + "/forms.sel");
  fs::rename(dir.path + "/run/reports.sel", dir.path + "/reports.sel");
  run = dict(dir, {"lint", "-C", "run", "--listings", ".."});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("\n../forms.sel:22: warning: form ORDFORM names VTOTAL"),
            std::string::npos)
      << run.out;
  // Without --listings, listings that are not there are no error. The findings that need them are
  // dropped, and the remaining ones point at the load file's record.
  run = dict(dir, {"-C", "run", "lint"});
  EXPECT_EQ(run.out.find("sel:"), std::string::npos) << "no listing, no finding of one";
  EXPECT_TRUE(run.out.starts_with("kelvor1.dat:11: note: column SHIPDATE"))
      << "no listing: the load file's record";

  // Once the directory is named, a listing missing from it is an error. This is the difference
  // from the run above.
  run = dict(dir, {"-C", "run", "lint", "--listings", "."});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kelvor-dict: columns.dat: No such file or directory\n");
  run = dict(dir, {"-C", "run", "lint", "--format", "xml"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("xml"), std::string::npos) << run.err;
}

TEST(KelvorDictLint, SarifAsItsReadersRequire) {
  if (!require_tool("python3")) {
    return;
  }
  RunDir dir;
  put_sample_with_listings(dir);
  ChildRun run = dict(dir, {"lint", "--format", "sarif"});
  EXPECT_EQ(run.status, 1) << run.err;
  // The report goes through a file because the Python check opens its argument.
  put_file(dir, "lint.sarif", run.out);
  ChildRun check = tool(dir, {"python3", "-c", sarif_check, "lint.sarif"});
  EXPECT_EQ(check.status, 0) << check.err;
  // The check prints one line for each result, so its output pins the place, level and rule of
  // each finding and their order.
  EXPECT_EQ(check.out,
            "columns.dat:23 note unused-column\ncolumns.dat:59 note unused-column\n"
            "columns.dat:60 note unused-column\ncolumns.dat:63 note unused-column\n"
            "columns.dat:67 note unused-column\nkelvor2.dat:20 warning no-unique-key\n"
            "forms.sel:22 warning dangling-usage\nforms.sel:33 warning dangling-usage\n"
            "reports.sel:22 warning dangling-usage\nreports.sel:32 warning dangling-usage\n");

  run = dict(dir, {"lint", "--format", "json"});
  put_file(dir, "lint.json", run.out);
  check = tool(dir, {"python3", "-c",
                     "import json, sys; d = json.load(open(sys.argv[1])); "
                     "print(len(d['findings']), d['counts'])",
                     "lint.json"});
  // The ten findings agree with the ten lines of the SARIF report: five warnings and five notes.
  // Python keeps the order of an object's members, so the order of the counts is pinned as well.
  EXPECT_EQ(check.out, "10 {'error': 0, 'warning': 5, 'note': 5}\n") << check.err;
}

// Validates the documents against docs/kelvor-dict.schema.json with python3-jsonschema; a
// test without it is skipped, and fails in CI, which installs it.
ChildRun validate_json(const RunDir& dir, const std::vector<std::string>& files) {
  std::vector<std::string> argv = {"python3", source_dir() + "/testing/validate_json.py",
                                   source_dir() + "/docs/kelvor-dict.schema.json"};
  // The files are relative names, found in the test's directory, whereas the script and the schema
  // are named by their place in the source tree.
  argv.insert(argv.end(), files.begin(), files.end());
  return tool(dir, argv);
}

bool require_jsonschema() {
  // A directory of its own, since `tool` needs one to run in and this check comes before the test
  // has made any. The import is tried only once python3 itself is there.
  RunDir dir;
  return require_tool("python3") &&
         require(tool(dir, {"python3", "-c", "import jsonschema"}).status == 0,
                 "python3's jsonschema is not installed (Debian package python3-jsonschema)");
}

TEST(KelvorDictJson, SampleIsTheGoldenAndValid) {
  if (!require_jsonschema()) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  ChildRun run = dict(dir, {"json", "-o", "kelvor.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  std::string document = file_in(dir, "kelvor.json");
  EXPECT_TRUE(same_bytes(document, golden("sample.json")));
  // The golden comparison covers the file; this covers the default, which is standard output.
  EXPECT_EQ(dict(dir, {"json"}).out, document) << "standard output gets the same";
  ChildRun check = validate_json(dir, {"kelvor.json"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "kelvor.json: valid\n");
}

// Text that JSON gives a meaning to, control bytes and code page 437 come out valid and as
// themselves.
TEST(KelvorDictJson, HostileTextIsEscaped) {
  if (!require_jsonschema()) {
    return;
  }
  RunDir dir;
  const std::string name = "\"\\\x01\x7F\x82\x1B[0";  // quote, backslash, SOH, DEL, é, ESC [ 0
  // The first record has a length that is no number and an expression with control bytes, among
  // them a carriage return that must not end the record. The second has a blank length. Both
  // lengths are kept apart in the document: the string "1x" and null.
  put_file(dir, "kelvor1.dat",
           "\"" + name +
               "\",\"TEXT    \",\"1x \",\"\t\x9C\r\x0C\"\r\n\"B       \",\"T       \",\"   \",\" "
               "\"\r\n");
  put_file(dir, "kelvor2.dat", "\"" + name + "\",\"T,\\     \",\"K\"\r\n");
  put_file(dir, "forms.lod", "\"F\x00      \",\"B       \",\" \"\r\n"s);
  ChildRun run = dict(dir, {"json", "-o", "d.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string document = file_in(dir, "d.json");
  // DEL is escaped as well, although JSON would allow it as it is. The digits of the escapes are
  // small letters.
  EXPECT_NE(
      document.find("{\"name\": \"\\\"\\\\\\u0001\\u007f\xC3\xA9\\u001b[0\", \"definitions\": "
                    "[{\"record\": 1, \"type\": \"TEXT\", \"length\": \"1x\", \"expression\": "
                    "\"\\t\xC2\xA3\\r\\u000c\"}]"),
      std::string::npos)
      << document;
  EXPECT_NE(document.find("\"length\": null"), std::string::npos) << document;
  EXPECT_NE(document.find("{\"name\": \"F\\u0000\", \"columns\": [\"B\"]}"), std::string::npos)
      << document;
  ChildRun check = validate_json(dir, {"d.json"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// A generated database of a few thousand columns, through kelvor, gives a valid document and
// a lint report of every rule's findings that is valid JSON.
TEST(KelvorDictJson, GeneratedDatabaseIsValid) {
  if (!require_jsonschema()) {
    return;
  }
  RunDir dir;
  // The generator writes the listings into the test's directory, and kelvor, run there next, turns
  // them into the load files that the commands below read.
  ChildRun generated = run_in(dir, GENERATE_LISTINGS_BINARY, {"generate_listings", "3000", "."});
  ASSERT_EQ(generated.status, 0) << generated.err;
  ProgramRun kelvor = run_program(dir, {"kelvor"});
  ASSERT_EQ(kelvor.status, 0) << kelvor.err;
  ChildRun run = dict(dir, {"json", "-o", "kelvor.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  ChildRun check = validate_json(dir, {"kelvor.json"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  run = dict(dir, {"lint", "--format", "json"});
  // 0 and 1 are both fine here, as it does not matter whether a generated database has findings; 2
  // and above would mean that the run failed.
  EXPECT_LE(run.status, 1) << run.err;
  put_file(dir, "lint.json", run.out);
  ChildRun parsed = tool(dir, {"python3", "-c",
                               "import json, sys; d = json.load(open(sys.argv[1], "
                               "encoding='utf-8')); print(sum(d['counts'].values()) == "
                               "len(d['findings']))",
                               "lint.json"});
  // The counts by severity have to add up to the number of findings, which holds for any database
  // and needs no golden file.
  EXPECT_EQ(parsed.out, "True\n") << parsed.err;
}

// The bytes an output carries to a terminal or an XML reader: none but tab, line feed and
// carriage return below 0x20, and no DEL.
bool only_text_bytes(const std::string& bytes) {
  // The cast is needed where char is signed: a byte of a UTF-8 character would be negative there,
  // hence below 0x20, and would be refused.
  return std::none_of(bytes.begin(), bytes.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F;
  });
}

// Control characters from the load files never reach a terminal or a format that cannot carry
// them: escaped (\x1b) on the terminal, visible stand-ins (U+2400-U+241F, U+2421) in the diagram
// and the document; a diff quotes a name that holds its separators.
TEST(KelvorDictHostile, ControlCharactersNeverReachTheReader) {
  RunDir dir;
  const std::string retitle = "\x1b]0;pwn\x07";  // ESC ] 0 ; p w n BEL: 8 bytes, a type
  const std::string table = "T\x01\x7F     ";
  // The two column names hold " -> " and ": ", which the diff prints between its own fields.
  put_file(dir, "new/kelvor1.dat",
           "\"A -> B  \",\"" + retitle +
               "\",\"  4\",\" \"\r\n\"X: Y    \",\"TEXT    \",\"  1\",\" \"\r\n");
  put_file(dir, "new/kelvor2.dat",
           "\"A -> B  \",\"" + table + "\",\"K\"\r\n\"X: Y    \",\"" + table + "\",\" \"\r\n");
  // The old run is empty, so every name of the new one shows up as added.
  put_file(dir, "old/kelvor1.dat", "");
  put_file(dir, "old/kelvor2.dat", "");

  ChildRun used = dict(dir, {"-C", "new", "where-used", "A -> B"});
  EXPECT_EQ(used.status, 0) << used.err;
  // where-used writes the bytes as visible escapes and leaves the names unquoted: the blanks and
  // the arrow in the column's name are nothing special there.
  EXPECT_EQ(used.out, "A -> B (\\x1b]0;pwn\\x07 4)\n  table     T\\x01\\x7f  K\n");

  ChildRun diff = dict(dir, {"diff", "old", "new"});
  EXPECT_EQ(diff.status, 1) << diff.err;
  // In the diff the column names are quoted because of their separators, and the table's name is
  // quoted together with its escapes.
  EXPECT_EQ(diff.out,
            "Columns added:\n  \"A -> B\"\n  \"X: Y\"\n\nTables gained:\n"
            "  \"A -> B\": \"T\\x01\\x7f\" (K)\n  \"X: Y\": \"T\\x01\\x7f\"\n");
  EXPECT_TRUE(only_text_bytes(used.out + diff.out));

  // The checks above need no tool, so they come before this return and run on every machine.
  if (!require_tool("dot") || !require_tool("cmark-gfm")) {
    return;
  }
  ASSERT_EQ(dict(dir, {"-C", "new", "dot", "-o", "d.dot"}).status, 0);
  ChildRun svg = tool(dir, {"dot", "-Tsvg", "new/d.dot"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  // XML 1.0 does not allow these control characters, not even as character references, so one of
  // them in the SVG would make it unreadable to a parser.
  EXPECT_TRUE(only_text_bytes(svg.out)) << "the SVG is no XML";
  EXPECT_NE(svg.out.find(">T\u2401\u2421</text>"), std::string::npos) << svg.out;

  ASSERT_EQ(dict(dir, {"-C", "new", "markdown", "-o", "d.md"}).status, 0);
  ChildRun html = tool(dir, {"cmark-gfm", "-e", "table", "new/d.md"});
  ASSERT_EQ(html.status, 0) << html.err;
  EXPECT_TRUE(only_text_bytes(html.out)) << html.out;
  // ESC and BEL appear as their pictures, U+241B and U+2407, with the text between them left
  // readable.
  EXPECT_NE(html.out.find("\u241B]0;pwn\u2407"), std::string::npos) << html.out;
}

// lint and json with a real kelvor-dict.yml beside the load files.
TEST(KelvorDictSettings, LintAndJsonReadKelvorDictYml) {
  RunDir dir;
  put_sample_with_listings(dir);
  // The description of ORDITEM is in double quotes, so YAML turns \x01 into a control byte. vtotal
  // is in small letters although the listing has capitals, which checks that an ignored name
  // matches in any letter case.
  put_file(dir, "kelvor-dict.yml",
           "columns:\n  CUSTID: A customer's number.\ntables:\n  ORDITEM: \"Lines \\x01\"\n"
           "relations:\n  - from: ORDITEM\n    to: PRODUCT\n"
           "lint:\n  rules:\n    unused-column: off\n    no-unique-key: error\n"
           "  ignore:\n    - name: vtotal\n    - rule: dangling-usage\n      name: PAYROLL\n");
  ChildRun run = dict(dir, {"lint"});
  EXPECT_EQ(run.status, 1) << run.err;
  // Of the sample's ten findings the five notes go with unused-column, the one for VTOTAL goes by
  // its name and the one for PAYROLL by rule and name. Three remain, and no-unique-key is now an
  // error.
  EXPECT_EQ(run.out,
            "kelvor2.dat:20: error: table ORDITEM has no column marked U [no-unique-key]\n"
            "forms.sel:33: warning: form EMPFORM names Salary, which is no column of the column "
            "listing: kelvor left the line out of the load file [dangling-usage]\n"
            "reports.sel:22: warning: report INVOICE names #PAGE, which is no column of the "
            "column listing: kelvor left the line out of the load file [dangling-usage]\n");
  EXPECT_EQ(run.err, "");

  if (require_jsonschema()) {
    run = dict(dir, {"json", "-o", "kelvor.json"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string document = file_in(dir, "kelvor.json");
    EXPECT_NE(document.find("{\"name\": \"CUSTID\", \"description\": \"A customer's number.\", "),
              std::string::npos);
    EXPECT_NE(document.find("{\"name\": \"ORDITEM\", \"description\": \"Lines \\u0001\", "),
              std::string::npos);
    // A relation given without columns and description has an empty list and null, so its members
    // are there in either case.
    EXPECT_NE(document.find("\"relations\": [\n    {\"from\": \"ORDITEM\", \"to\": \"PRODUCT\", "
                            "\"columns\": [], \"description\": null}\n  ]\n}\n"),
              std::string::npos)
        << document;
    ChildRun check = validate_json(dir, {"kelvor.json"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }

  // A rule lint does not have is named with its line, and nothing is written.
  put_file(dir, "kelvor-dict.yml",
           "lint:\n  rules:\n    unused-column: off\n    cut-lines: error\n");
  // A wrong setting is found before any output: lint prints no findings, and its message names the
  // line of the settings file.
  run = dict(dir, {"lint"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kelvor-dict: kelvor-dict.yml:4: no such lint rule: cut-lines\n");
  // The same check applies to the rules named under `ignore`, here with the line of the entry.
  put_file(dir, "kelvor-dict.yml", "lint:\n  ignore:\n    - rule: orphan-tables\n      name: X\n");
  run = dict(dir, {"lint"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kelvor-dict: kelvor-dict.yml:3: no such lint rule: orphan-tables\n");
}

// dot keeps the table records alone, and those of every kind of name the settings describe:
// the names are checked as every command checks them.
TEST(KelvorDictSettings, DotChecksEveryKindOfName) {
  RunDir dir;
  put_sample(dir);
  struct Case {
    const char* text;
    const char* error;  // empty: none
  };
  // A name is looked up among its own kind. CUSTOMER is a table but no column, INVOICE a table and
  // a report but no form, and CUSTFORM a form but no report, so each of them is refused under the
  // wrong heading. The first case describes every kind correctly and has to pass.
  const Case cases[] = {
      {"tables:\n  CUSTOMER: x\ncolumns:\n  CUSTID: y\nforms:\n  CUSTFORM: z\n"
       "reports:\n  INVOICE: w\nrelations:\n  - {from: ORDERS, to: PRODUCT, columns: [PRODID]}\n",
       ""},
      {"columns:\n  CUSTOMER: x\n", "kelvor-dict.yml:2: no such column: CUSTOMER"},
      {"forms:\n  INVOICE: x\n", "kelvor-dict.yml:2: no such form: INVOICE"},
      {"reports:\n  CUSTFORM: x\n", "kelvor-dict.yml:2: no such report: CUSTFORM"},
      {"relations:\n  - {from: ORDERS, to: PRODUCT, columns: [PROD]}\n",
       "kelvor-dict.yml:2: no such column: PROD"},
  };
  for (const Case& c : cases) {
    put_file(dir, "kelvor-dict.yml", c.text);
    ChildRun run = dict(dir, {"dot"});
    // An empty string starts with its ending zero, so *c.error is false for the case without an
    // error.
    EXPECT_EQ(run.status, *c.error ? 2 : 0) << c.text << run.err;
    EXPECT_EQ(run.err, *c.error ? "kelvor-dict: "s + c.error + "\n" : "") << c.text;
  }
}

TEST(KelvorDictInput, MalformedRecordsWriteNothing) {
  struct Case {
    std::string file, bytes, message;
  };
  // The sample's table file holds 64 records, so a bad one added at its end is record 65. In the
  // last case the single byte after a whole record counts as the start of another, which then has
  // no line end.
  const Case cases[] = {
      {"kelvor1.dat", "\"CUSTID  \",\"INTEGER \",\"  4\"\r\n",
       "kelvor1.dat:1: not a column record (\"NAME\",\"TYPE\",\"LEN\",\"EXPRESSION\")"},
      {"kelvor2.dat", source_file("tests/golden/sample/kelvor2.dat") + "\"A\",\"B\",\"C\"\r\n",
       "kelvor2.dat:65: not a table record (\"COLUMN\",\"TABLE\",\"K\")"},
      {"forms.lod", "\"CUSTFORM\",\"CUSTID  \",\" \"\n",
       "forms.lod:1: a line feed without a carriage return before it"},
      {"reports.lod", "\"CUSTLIST\",\"CUSTID  \",\" \"",
       "reports.lod:1: the last record has no line end (CR LF)"},
      {"kelvor2.dat", "\"CUSTID  \",\"CUSTOMER\",\"U\"\r\n\x1A",
       "kelvor2.dat:2: the last record has no line end (CR LF)"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"sqlite", "markdown", "dot", "where-used"}) {
      RunDir dir;
      put_sample(dir);
      put_file(dir, c.file, c.bytes);
      // Stands in for the database of an earlier run. The failing command has to leave its bytes
      // alone.
      put_file(dir, "kelvor.db", "the previous database");
      std::vector<std::string> arguments = {command};
      // The suffix makes this a comparison of strings; without it two pointers would be compared.
      if (command == "where-used"s) {
        arguments.push_back("CUSTID");
      }
      ChildRun run = dict(dir, arguments);
      EXPECT_EQ(run.status, 2) << command << " " << c.message;
      EXPECT_EQ(run.out, "") << command << " " << c.message;
      EXPECT_EQ(run.err, "kelvor-dict: " + c.message + "\n") << command;
      DirListing files = list_directory(dir);
      // The four load files and the earlier database, with no half-written output beside them.
      EXPECT_EQ(files.size(), 5u) << command << ": nothing is left behind";
      EXPECT_EQ(files["kelvor.db"], "the previous database");
    }
  }
}

// Every command that reads a load set, with the arguments it needs.
const std::vector<std::vector<std::string>> reading_commands = {
    {"sqlite"}, {"markdown"}, {"dot"}, {"where-used", "CUSTID"}, {"diff", ".", "."}};

// While kelvor writes a set (its listing a FIFO whose writer pauses, its load files locked),
// every command refuses the set; once the run has ended, the set is read. The script waits for
// the run's lock in /proc/locks: a lock of its own taken to try, as flock(1) would, could be
// what the run meets when it locks, and the run would then end as "locked by another run".
TEST(KelvorDictInput, SetBeingWrittenByAKelvorRunIsRefused) {
  RunDir dir;
  put_sample(dir);
  // The name has to be free, since mkfifo fails where a file already stands.
  fs::remove(dir.path + "/columns.dat");
  put_file(dir, "forms.sel", source_file("examples/forms.sel"));
  put_file(dir, "reports.sel", source_file("examples/reports.sel"));
  // Opening the FIFO for writing waits until kelvor opens it for reading. Descriptor 3 then stays
  // open, so kelvor waits for more input with its load files locked. The loop waits until the
  // inode of kelvor1.dat shows up among the locks, after which each command is tried. Closing
  // descriptor 3 ends the listing and lets kelvor finish. $command is unquoted so that its
  // arguments split into words.
  const std::string script = R"(
    mkfifo columns.dat
    "$1" >/dev/null 2>&1 &
    run=$!
    exec 3>columns.dat
    printf '     CUSTID   INTEGER    4            CUSTOMER  U\r\n' >&3
    until i=$(stat -c %i kelvor1.dat 2>/dev/null) && grep -q ":$i " /proc/locks; do sleep 0.01; done
    for command in sqlite markdown dot 'where-used CUSTID' 'diff . .'; do
      "$0" $command >/dev/null
      echo "$command $?"
    done
    exec 3>&-
    wait $run
    echo "kelvor $?"
    "$0" sqlite
    echo "sqlite $?"
  )";
  // In a session of its own: the kelvor run has no terminal to draw on.
  ChildCommand command;
  command.program = "sh";
  // sh takes the first argument after the script as $0, here kelvor-dict, and the next as $1, here
  // kelvor.
  command.argv = {"sh", "-c", script, KELVOR_DICT_BINARY, program_path()};
  command.directory = dir.path;
  command.new_session = true;
  ChildRun run = run_child(command, timeout);
  // The five commands end with 2 while the run goes on. The same sqlite command ends with 0 once
  // kelvor is done, so the lock was the reason.
  EXPECT_EQ(run.out,
            "sqlite 2\nmarkdown 2\ndot 2\nwhere-used CUSTID 2\ndiff . . 2\nkelvor 0\nsqlite 0\n");
  const std::string refused =
      KELVOR_DICT_BINARY + ": kelvor1.dat: being written by a kelvor run\n"s;
  // Standard error is not redirected for kelvor-dict, so the five messages arrive in the order of
  // the commands. diff names the file inside the directory it was given, hence the ./ in the last
  // one.
  EXPECT_EQ(run.err, refused + refused + refused + refused + KELVOR_DICT_BINARY +
                         ": ./kelvor1.dat: being written by a kelvor run\n");
}

// A set that no whole run gives: a run killed after some of its records, or files of two runs.
TEST(KelvorDictInput, SetThatNoWholeRunGivesIsRefused) {
  const std::string tables = source_file("tests/golden/sample/kelvor2.dat");
  const std::string columns = source_file("tests/golden/sample/kelvor1.dat");
  const std::string use = "\"CUSTFORM\",\"CUSTID  \",\" \"\r\n";
  struct Case {
    std::string file, bytes, message;
  };
  // With just the first column left, the sample's first four table records still fit, as they are
  // all of CUSTID, and the fifth is the first to fail. A name cut short, CUSTI, does not match by
  // its beginning. custid in small letters fails too: letter case is ignored for a name a user
  // asks for, but not between the load files.
  const Case cases[] = {
      {"kelvor1.dat", "", "kelvor2.dat:1: column CUSTID is not in kelvor1.dat"},
      {"kelvor1.dat", columns.substr(0, columns.find("\r\n") + 2),
       "kelvor2.dat:5: column CUSTNAME is not in kelvor1.dat"},
      {"forms.lod", use + "\"CUSTFORM\",\"NOSUCH  \",\" \"\r\n",
       "forms.lod:2: column NOSUCH is not in kelvor1.dat"},
      {"reports.lod", "\"R       \",\"CUSTI\",\" \"\r\n",
       "reports.lod:1: column CUSTI is not in kelvor1.dat"},
      {"reports.lod", "\"R       \",\"        \",\" \"\r\n",
       "reports.lod:1: column (blank) is not in kelvor1.dat"},
      {"forms.lod", "\"F       \",\"\x1b]0;x\x07   \",\" \"\r\n",
       "forms.lod:1: column \\x1b]0;x\\x07 is not in kelvor1.dat"},
      {"kelvor2.dat", tables + "\"custid  \",\"CUSTOMER\",\"U\"\r\n",
       "kelvor2.dat:65: column custid is not in kelvor1.dat"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& command : reading_commands) {
      RunDir dir;
      put_sample(dir);
      put_file(dir, c.file, c.bytes);
      ChildRun run = dict(dir, command);
      std::string message = c.message;
      if (command[0] == "diff") {  // diff names the files inside the run's directory, "."
        // The path goes in front of the message's first file and then before the second. Searching
        // with the leading blank skips the first one, and 12 is the length of " kelvor1.dat" with
        // that blank.
        message = "./" + message;
        message.replace(message.find(" kelvor1.dat"), 12, " ./kelvor1.dat");
      }
      EXPECT_EQ(run.status, 2) << command[0] << " " << c.message;
      EXPECT_EQ(run.out, "") << command[0];
      EXPECT_EQ(run.err, "kelvor-dict: " + message + "\n") << command[0];
      // The four load files alone: sqlite must not have made its database before the set was
      // checked.
      EXPECT_EQ(list_directory(dir).size(), 4u) << command[0] << ": nothing is written";
    }
  }
}

// What kelvor itself writes is never refused: a listing without a single column, whose
// selection lines name a column of 8 blanks (the one name an empty column list holds), and
// lines too short for a whole column name.
TEST(KelvorDictInput, WhatAKelvorRunWritesIsRead) {
  RunDir dir;
  put_file(dir, "columns.dat", "     Name     Type\r\n");
  // The lines for FORM1 and FORM2 are long enough to hold a blank column name. The one for FORM3
  // ends inside the name, and kelvor leaves it out.
  put_file(dir, "forms.sel", " FORM1             \r\n FORM2             \r\n FORM3    AB\r\n");
  put_file(dir, "reports.sel", " REP1              \r\n REP1              \r\n REP1      \r\n");
  ProgramRun kelvor = run_program(dir, {"kelvor"});
  ASSERT_EQ(kelvor.status, 0) << kelvor.err;
  // The load files are checked first, so that the commands below are known to meet the blank
  // column name together with an empty column file.
  EXPECT_EQ(file_in(dir, "forms.lod"),
            "\"FORM1   \",\"        \",\" \"\r\n\"FORM2   \",\"        \",\" \"\r\n");
  EXPECT_EQ(file_in(dir, "kelvor1.dat"), "");
  for (const std::vector<std::string>& command : reading_commands) {
    std::vector<std::string> arguments = command;
    if (command[0] == "where-used") {
      continue;  // there is no column to ask for
    }
    ChildRun run = dict(dir, arguments);
    EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
    EXPECT_EQ(run.err, "") << command[0];
  }
  if (require_tool("sqlite3")) {
    // The blank names are stored as empty strings and not as NULL, whose length would print as
    // nothing.
    EXPECT_EQ(sql(dir, "SELECT form, length(column_name) FROM form_columns"), "FORM1|0\nFORM2|0\n");
  }
}

// A usage file named on the command line must be there; at its default name it may be missing.
TEST(KelvorDictInput, NamedUsageFileMustExist) {
  RunDir dir;
  put_sample(dir);
  for (const char* option : {"--forms", "--reports"}) {
    // The option stands before the command here. The program counts it in both places when it
    // decides whether the file was named.
    ChildRun run = dict(dir, {option, "nosuch.lod", "sqlite"});
    EXPECT_EQ(run.status, 2) << option;
    EXPECT_EQ(run.err, "kelvor-dict: nosuch.lod: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir.path + "/kelvor.db"));
  }
  // The same file missing at its default name is no error.
  fs::remove(dir.path + "/forms.lod");
  ChildRun run = dict(dir, {"where-used", "NOTES"});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST(KelvorDictInput, MissingFiles) {
  RunDir dir;
  put_sample(dir);
  fs::remove(dir.path + "/forms.lod");
  fs::remove(dir.path + "/reports.lod");
  ChildRun run = dict(dir, {"where-used", "--tsv", "NOTES"});
  EXPECT_EQ(run.status, 0) << "no usage without forms.lod and reports.lod: " << run.err;
  // The rows of forms and reports are gone, while those of the tables are as before.
  EXPECT_EQ(run.out, "NOTES\ttable\tCUSTOMER\t\nNOTES\ttable\tORDERS\t\nNOTES\ttable\tPRODUCT\t\n");
  fs::remove(dir.path + "/kelvor2.dat");
  run = dict(dir, {"sqlite"});
  // The table file is required even at its default name, unlike the usage files.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kelvor-dict: kelvor2.dat: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir.path + "/kelvor.db"));
  // The column file moves to another name, so the run below can succeed only if --columns and
  // --tables are followed.
  fs::rename(dir.path + "/kelvor1.dat", dir.path + "/cols");
  put_file(dir, "t/tables", source_file("tests/golden/sample/kelvor2.dat"));
  run = dict(dir, {"sqlite", "--columns", "cols", "--tables", "t/tables", "-o", "x.db"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir.path + "/x.db"));
}

TEST(KelvorDictOutput, TargetsThatAreNoRegularFileAreRefused) {
  RunDir dir;
  put_sample(dir);
  make_directory(dir, "adir");
  RunDir elsewhere;  // the FIFO is kept out of the directory the test reads back
  const std::string fifo = elsewhere.path + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Three kinds of target that cannot be replaced, then two that would overwrite an input. The
  // last of these is spelled ./forms.lod, so the two files have to be compared as files and not by
  // their names. /dev/null is refused as an -o target, though standard output may well be
  // redirected there.
  const Case cases[] = {
      {{"sqlite", "-o", "adir"}, "adir: is a directory, not a file that can be replaced"},
      {{"sqlite", "-o", fifo}, fifo + ": is a FIFO, not a file that can be replaced"},
      {{"markdown", "-o", "/dev/null"}, "/dev/null: is a device, not a file that can be replaced"},
      {{"dot", "-o", "adir"}, "adir: is a directory, not a file that can be replaced"},
      {{"sqlite", "-o", "kelvor2.dat"}, "kelvor2.dat is the same file as kelvor2.dat"},
      {{"markdown", "-o", "./forms.lod"}, "./forms.lod is the same file as forms.lod"},
      {{"sqlite", "-o", ""}, "--output: an empty file name"},
  };
  // Taken once, before the first case, so that a change made by one case also shows up in those
  // after it.
  DirListing before = list_directory(dir);
  for (const Case& c : cases) {
    ChildRun run = dict(dir, c.arguments);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err, "kelvor-dict: " + c.message + "\n");
    EXPECT_TRUE(same_files(list_directory(dir), before));
  }
}

// A database replaced keeps its permissions, and a link to it stays a link.
TEST(KelvorDictOutput, ReplacedDatabaseKeepsItsModeAndLinks) {
  RunDir dir;
  put_sample(dir);
  put_file(dir, "dbs/kelvor.db", "the previous database");
  // A mode that differs from what a newly made file would usually get, so a replacement that did
  // not copy it would show.
  ASSERT_EQ(::chmod((dir.path + "/dbs/kelvor.db").c_str(), 0640), 0);
  make_symlink(dir, "current.db", "dbs/kelvor.db");
  ChildRun run = dict(dir, {"sqlite", "-o", "current.db"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir.path + "/current.db"));
  struct stat file {};
  ASSERT_EQ(::stat((dir.path + "/dbs/kelvor.db").c_str(), &file), 0);
  // The mask cuts the file type out of st_mode and leaves the permission bits with set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(file.st_mode & 07777, 0640u);
  EXPECT_TRUE(file_in(dir, "dbs/kelvor.db").starts_with("SQLite format 3"));
  EXPECT_EQ(list_directory(dir).count("dbs/"), 1u);
  // Four load files, the link, the directory and the database in it make seven.
  EXPECT_EQ(list_directory(dir).size(), 7u) << "no temporary file is left";
}

// Standard output on a full device: the failure is said and the status is 3.
TEST(KelvorDictOutput, FullStandardOutput) {
  RunDir dir;
  put_sample(dir);
  for (const char* command : {"markdown", "dot", "where-used CUSTID", "diff . ../missing"}) {
    // A shell is needed for the redirection. The command is pasted in unquoted so that its
    // arguments split into words, and the binary is passed as $0.
    ChildRun run = run_in(
        dir, "sh",
        {"sh", "-c", "exec \"$0\" " + std::string(command) + " >/dev/full", KELVOR_DICT_BINARY});
    // The directory of the second run does not exist. Status 2 instead of 3 shows that this was
    // noticed before the full device was written to.
    if (command == "diff . ../missing"s) {
      EXPECT_EQ(run.status, 2) << "the input is checked before anything is written";
      continue;
    }
    EXPECT_EQ(run.status, 3) << command;
    EXPECT_NE(run.err.find(": standard output: No space left on device\n"), std::string::npos)
        << command << ": " << run.err;
  }
}

// Out of memory under a limit on virtual memory: said as such, status 4, and no output file
// left behind. The column load file holds one expression larger than the limit; the same limit
// lets every command run whole on the sample.
TEST(KelvorDictOutput, OutOfMemory) {
#ifdef KELVOR_SANITIZED
  GTEST_SKIP() << "a sanitized program needs more address space than the limit";
#endif
  if (!require_tool("prlimit")) {
    return;
  }
  // 24 MiB in one field, against a limit of 16 MiB of address space: the expression cannot be held
  // in memory, whatever else the program needs.
  const std::string huge =
      "\"BIG     \",\"TEXT    \",\"  4\",\"" + std::string(24 << 20, 'Y') + "\"\r\n";
  const std::vector<std::vector<std::string>> commands = {{"sqlite"},
                                                          {"where-used", "BIG"},
                                                          {"markdown", "-o", "kelvor.md"},
                                                          {"dot", "-o", "kelvor.dot"},
                                                          {"diff", ".", "."}};
  // The second round runs the same commands under the same limit on the sample. It shows that the
  // failures of the first come from the large expression and not from a limit too low for the
  // program itself.
  for (bool too_large : {true, false}) {
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command[0] + (too_large ? ", too large" : ", the sample"));
      RunDir dir;
      put_sample(dir);
      if (too_large) {
        put_file(dir, "kelvor1.dat", huge);
      }
      std::vector<std::string> argv = {"prlimit", "--as=" + std::to_string(16 << 20), "--",
                                       KELVOR_DICT_BINARY};
      argv.insert(argv.end(), command.begin(), command.end());
      ChildRun run = run_in(dir, "prlimit", argv);
      // The run has to end by itself: a process killed by a signal would leave no status to
      // compare.
      EXPECT_EQ(run.signal, 0);
      if (too_large) {
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.err, KELVOR_DICT_BINARY + ": out of memory\n"s);
        EXPECT_EQ(list_directory(dir).size(), 4u) << "no output is left";
      } else {
        // The sample has no column BIG, so where-used answers with 1 there, which still shows that
        // it ran to its end.
        EXPECT_EQ(run.status, command[0] == "where-used" ? 1 : 0) << run.err;
      }
    }
  }
}

// A small file system of its own that fills up while the database is written: the previous
// database stays whole and nothing else is left.
TEST(KelvorDictOutput, FullFileSystemLeavesThePreviousDatabase) {
  RunDir dir;
  put_sample(dir);
  make_directory(dir, "small");
  ChildRun mount = tool(dir, {"mount", "-t", "tmpfs", "-o", "size=160k", "tmpfs", "small"});
  if (mount.status != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (mount needs root): " << mount.err;
  }
  // Declared after `dir` and so destroyed before it: the file system is unmounted before the
  // directory's own destructor runs, also when a failed assertion leaves the test early.
  struct Unmount {
    const RunDir& dir;
    ~Unmount() { tool(dir, {"umount", "small"}); }
  } unmount{dir};
  ASSERT_EQ(dict(dir, {"sqlite", "-o", "small/kelvor.db"}).status, 0);
  // Kept for the comparison below, and its size sets that of the filler: about 20 KiB of the 160
  // stay free.
  std::string previous = file_in(dir, "small/kelvor.db");
  // What is left of the file system is less than a second database needs.
  put_file(dir, "small/filler", std::string(160 * 1024 - previous.size() - 20 * 1024, 'x'));
  ChildRun run = dict(dir, {"sqlite", "-o", "small/kelvor.db"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "kelvor-dict: small/kelvor.db: No space left on device\n");
  DirListing files = list_directory(dir);
  // Compared with == and not EXPECT_EQ, which would print both databases on a failure.
  EXPECT_TRUE(files["small/kelvor.db"] == previous) << "the previous database is whole";
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(name == "small/" || name == "small/kelvor.db" || name == "small/filler" ||
                name == "small/filler2" || name.find('/') == std::string::npos)
        << name << " is left behind";
  }
  // Takes up the space that is left, so that even the smaller Markdown document cannot be written.
  // dd itself ends with an error when the file system is full, which is expected and not checked.
  tool(dir, {"sh", "-c", "exec dd if=/dev/zero of=small/filler2 bs=1k 2>/dev/null"});
  run = dict(dir, {"markdown", "-o", "small/kelvor.md"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "kelvor-dict: small/kelvor.md: No space left on device\n");
  EXPECT_EQ(list_directory(dir).count("small/kelvor.md"), 0u);
}

// kelvor-dict started as `sh -c` starts it (with `trap '' SIGNAL` first when `ignored`), its
// column load file a FIFO that the test holds open, so that the run waits in the middle of its
// reading with its output file made.
struct WaitingRun {
  pid_t pid = -1;
  // The writing end of the FIFO. The run gets its end of file once this is closed.
  int fifo = -1;
};

WaitingRun start_waiting_run(const RunDir& dir, const std::string& ignored,
                             const std::vector<std::string>& arguments) {
  // exec replaces the shell, so the process id that was started is that of kelvor-dict and the
  // signals reach it directly. A signal set to be ignored by trap stays ignored across exec.
  std::string script = (ignored.empty() ? "" : "trap '' " + ignored + "; ") + "exec \"$0\"";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Argument 0 becomes "$1", since $0 is the binary. The quotes keep each argument whole.
    script += " \"$" + std::to_string(i + 1) + "\"";
  }
  std::vector<std::string> argv = {"sh", "-c", script, KELVOR_DICT_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // The pointers lead into the strings of argv, which must not change or move until the process
  // has been started.
  for (std::string& argument : argv) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // The child starts with default actions and no blocked signals, whatever the test itself
  // inherited. Otherwise a test run under nohup would pass SIGHUP on as ignored, and the run would
  // not die of it.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string previous = fs::current_path();
  // The child takes over the current directory, so it is changed around the call and put back. It
  // belongs to the whole process: tests running in other threads at that moment would see it too.
  fs::current_path(dir.path);
  WaitingRun run;
  EXPECT_EQ(posix_spawn(&run.pid, "/bin/sh", &actions, &attributes, pointers.data(), environ), 0);
  fs::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // This open waits until the run has opened the FIFO for reading. Close-on-exec keeps the
  // descriptor out of processes started later, where a copy would hold back the end of file.
  run.fifo = ::open((dir.path + "/columns.fifo").c_str(), O_WRONLY | O_CLOEXEC);
  const std::string record = "\"CUSTID  \",\"INTEGER \",\"  4\",\" \"\r\n";
  // One whole record, so the run has something valid to read before it waits for the next.
  EXPECT_EQ(::write(run.fifo, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  return run;
}

// Whether the run has a file open in its directory that is none of its load files: its output.
bool output_open(const RunDir& dir, pid_t pid) {
  std::error_code error;
  // If the process is already gone, the error code leaves the loop without entries, and the answer
  // is false.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::string target = fs::read_symlink(entry.path(), error).string();
    // The links in /proc show resolved paths, so the test's directory is resolved too before the
    // two are compared. The slash keeps a directory whose name merely begins alike from matching.
    // A descriptor may be closed while the loop runs; its link then gives an error and is passed
    // over.
    if (!error && target.starts_with(fs::canonical(dir.path).string() + "/") &&
        !target.ends_with(".fifo") && !target.ends_with(".dat") && !target.ends_with(".lod")) {
      return true;
    }
  }
  return false;
}

bool wait_for_output(const RunDir& dir, pid_t pid) {
  // 2000 tries 5 milliseconds apart make about 10 seconds before the wait is given up.
  for (int tries = 0; tries < 2000; ++tries) {
    if (output_open(dir, pid)) {
      return true;
    }
    ::usleep(5000);
  }
  return false;
}

// Ended by any signal while it writes, SIGKILL included, a run leaves no file behind and the
// previous database whole, and dies by the signal. (The documents are written only once the
// whole set is read: output_file_test.cc ends a run writing one.)
TEST(KelvorDictOutput, RunEndedByASignalLeavesNothing) {
  const std::pair<int, const char*> signals[] = {
      {SIGHUP, "HUP"},    {SIGINT, "INT"},       {SIGQUIT, "QUIT"}, {SIGTERM, "TERM"},
      {SIGUSR1, "USR1"},  {SIGUSR2, "USR2"},     {SIGALRM, "ALRM"}, {SIGPIPE, "PIPE"},
      {SIGPROF, "PROF"},  {SIGVTALRM, "VTALRM"}, {SIGXCPU, "XCPU"}, {SIGKILL, "KILL"},
      {SIGRTMIN, "RTMIN"}};
  for (const auto& [signal_number, name] : signals) {
    RunDir dir;
    put_sample(dir);
    put_file(dir, "kelvor.db", "the previous database");
    ASSERT_EQ(::mkfifo((dir.path + "/columns.fifo").c_str(), 0666), 0);
    WaitingRun run = start_waiting_run(dir, "", {"sqlite", "--columns", "columns.fifo"});
    // The signal has to arrive while the output file is open; sent earlier, it would find nothing
    // to clean up and the test would show nothing.
    ASSERT_TRUE(wait_for_output(dir, run.pid)) << name;
    ::kill(run.pid, signal_number);
    int status = 0;
    // The FIFO is still open at this point, so the run cannot have reached the end of its input:
    // what ends it is the signal.
    ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
    ::close(run.fifo);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << name;
    // Removed before the directory is read back, since reading a FIFO would wait for a writer.
    fs::remove(dir.path + "/columns.fifo");
    DirListing files = list_directory(dir);
    EXPECT_EQ(files.size(), 5u) << name << ": a file is left behind";
    EXPECT_EQ(files["kelvor.db"], "the previous database");
  }
}

// A signal that kelvor-dict was started to ignore (nohup, trap '' INT) stays ignored: the run
// goes on to its end.
TEST(KelvorDictOutput, SignalsIgnoredAtTheStartStayIgnored) {
  for (const auto& [signal_number, name] :
       {std::pair{SIGHUP, "HUP"}, {SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGQUIT, "QUIT"}}) {
    RunDir dir;
    put_file(dir, "kelvor.db", "the previous database");
    // One table record on the one column that the FIFO delivers. The sample's table file names
    // more columns and would be refused once the column file ended after CUSTID.
    put_file(dir, "kelvor2.dat", "\"CUSTID  \",\"CUSTOMER\",\"U\"\r\n");
    ASSERT_EQ(::mkfifo((dir.path + "/columns.fifo").c_str(), 0666), 0);
    WaitingRun run = start_waiting_run(dir, name, {"sqlite", "--columns", "columns.fifo"});
    ASSERT_TRUE(wait_for_output(dir, run.pid)) << name;
    ::kill(run.pid, signal_number);
    ::usleep(20000);
    ::close(run.fifo);
    int status = 0;
    // Closing the FIFO gave the run its end of file, so it can finish, and a run that is still
    // alive ends here by itself.
    ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " ended the run";
    fs::remove(dir.path + "/columns.fifo");
    EXPECT_TRUE(file_in(dir, "kelvor.db").starts_with("SQLite format 3")) << name;
    // The table file and the database, as the FIFO has been removed by now.
    EXPECT_EQ(list_directory(dir).size(), 2u) << name;
  }
}

// A file size limit: the write that goes past it fails and is reported, status 3; the previous
// output is whole and nothing is left.
TEST(KelvorDictOutput, FileSizeLimit) {
  for (const char* command : {"sqlite", "markdown -o kelvor.md"}) {
    RunDir dir;
    put_sample(dir);
    put_file(dir, "kelvor.db", "the previous database");
    put_file(dir, "kelvor.md", "the previous document");
    // The limit is set in the shell and passes through exec. POSIX counts it in units of 512
    // bytes, so 8 stands for 4096 bytes, less than either output needs.
    ChildRun run = run_in(
        dir, "sh",
        {"sh", "-c", "ulimit -f 8 && exec \"$0\" " + std::string(command), KELVOR_DICT_BINARY});
    EXPECT_EQ(run.status, 3) << command;
    std::string target = command == "sqlite"s ? "kelvor.db" : "kelvor.md";
    // The program ignores SIGXFSZ, so the write returns an error that can be reported, instead of
    // the signal ending the run.
    EXPECT_EQ(run.err, KELVOR_DICT_BINARY + ": "s + target + ": File too large\n");
    DirListing files = list_directory(dir);
    // The four load files and the two earlier outputs: what was written up to the limit is gone.
    EXPECT_EQ(files.size(), 6u) << command << ": a file is left behind";
    EXPECT_EQ(files["kelvor.db"], "the previous database");
    EXPECT_EQ(files["kelvor.md"], "the previous document");
  }
}

// Any name the file system takes is a name the output can have, and a symbolic link as the
// output is followed, dangling or not, as kelvor follows one.
TEST(KelvorDictOutput, LongNamesAndLinksToFilesStillToBeMade) {
  RunDir dir;
  put_sample(dir);
  // 255 bytes is the longest name that common Linux file systems take. A temporary file named
  // after the output with something added would be too long here.
  const std::string longest(255, 'd');
  ChildRun run = dict(dir, {"sqlite", "-o", longest});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(file_in(dir, longest).starts_with("SQLite format 3"));
  // The same name again, now with a document that replaces the database.
  run = dict(dir, {"markdown", "-o", longest});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(file_in(dir, longest).starts_with("# <a id=\"data-dictionary\"></a>Data dictionary"));

  make_directory(dir, "dbs");
  make_symlink(dir, "link.db", "dbs/new.db");
  // The directory this link leads into does not exist, so following it has to fail, where link.db
  // merely leads to a file not yet made.
  make_symlink(dir, "nowhere.md", "nodir/new.md");
  run = dict(dir, {"sqlite", "-o", "link.db"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir.path + "/link.db"));
  EXPECT_TRUE(file_in(dir, "dbs/new.db").starts_with("SQLite format 3"));
  run = dict(dir, {"markdown", "-o", "nowhere.md"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "kelvor-dict: nowhere.md: No such file or directory\n");
  // Four load files, the long name, dbs/ and the database in it, and the two links make nine.
  EXPECT_EQ(list_directory(dir).size(), 9u) << "nothing else is made";
}

// An answer to --help or --version that cannot be written is said, status 3, as kelvor says it.
TEST(KelvorDictArguments, HelpAndVersionThatCannotBeWritten) {
  RunDir dir;
  struct Case {
    std::string redirect, arguments, error;
  };
  // Two ways for the write to fail: /dev/full takes the open and refuses the data, while >&-
  // starts the program without a standard output at all.
  const Case cases[] = {
      {">/dev/full", "--help", "No space left on device"},
      {">/dev/full", "sqlite --help", "No space left on device"},
      {">/dev/full", "--version", "No space left on device"},
      {">&-", "-V", "Bad file descriptor"},
      {">&-", "--help", "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    ChildRun run =
        run_in(dir, "sh",
               {"sh", "-c", "exec \"$0\" " + c.arguments + " " + c.redirect, KELVOR_DICT_BINARY});
    EXPECT_EQ(run.status, 3) << c.arguments << c.redirect;
    EXPECT_EQ(run.err, KELVOR_DICT_BINARY + ": standard output: "s + c.error + "\n");
  }
}

// Each command's --help lists its own options and those that stand before or after it.
TEST(KelvorDictArguments, EachCommandsHelpListsEveryOptionThatApplies) {
  RunDir dir;
  // Written as the help prints them, with the type after the option's names. A change of type name
  // or of the library's layout shows here.
  const std::vector<std::string> common = {
      "-C,--directory DIR", "--columns FILE",  "--tables FILE", "--forms FILE", "--reports FILE",
      "--settings FILE",    "--progress WHEN", "-h,--help",     "-V,--version"};
  struct Case {
    std::string command;
    std::vector<std::string> own;
  };
  const Case cases[] = {
      {"sqlite", {"-o,--output FILE"}},
      {"where-used", {"NAME TEXT ... REQUIRED", "--tsv"}},
      {"markdown", {"-o,--output FILE", "--diagram FILE"}},
      {"dot", {"-o,--output FILE", "--table NAME", "--distance N"}},
      {"html", {"-o,--output DIR"}},
      {"diff", {"OLD_DIR TEXT REQUIRED", "NEW_DIR TEXT REQUIRED"}},
      {"json", {"-o,--output FILE"}},
      {"lint", {"--format FORMAT", "--fail-on SEVERITY", "--listings DIR"}},
  };
  for (const Case& c : cases) {
    ChildRun run = dict(dir, {c.command, "--help"});
    EXPECT_EQ(run.status, 0) << c.command;
    EXPECT_NE(run.out.find("Usage: kelvor-dict " + c.command), std::string::npos) << run.out;
    // The common options are looked for under each command too, since every command adds them to
    // its own help.
    std::vector<std::string> options = common;
    options.insert(options.end(), c.own.begin(), c.own.end());
    for (const std::string& option : options) {
      EXPECT_NE(run.out.find("  " + option), std::string::npos)
          << c.command << " --help lacks " << option << ":\n"
          << run.out;
    }
    // The parser's library describes a set of allowed values with arrows from name to number. The
    // program blanks that description for --progress, and this checks that none appears.
    EXPECT_EQ(run.out.find("->"), std::string::npos) << "no validator's text: " << run.out;
  }
}

// -C DIR as make -C: the outputs and every relative name are taken in DIR; a database is never
// streamed.
TEST(KelvorDictArguments, DirectoryHoldsTheOutputsToo) {
  RunDir dir;
  put_sample(dir, "run");
  ChildRun run = dict(dir, {"-C", "run", "sqlite", "-o", "x.db"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Here -C comes after -o, yet the output still lands in the directory: the change is made after
  // the whole line is parsed.
  run = dict(dir, {"markdown", "-o", "d.md", "-C", "run"});
  EXPECT_EQ(run.status, 0) << run.err;
  DirListing files = list_directory(dir);
  EXPECT_EQ(files.count("run/x.db"), 1u);
  EXPECT_EQ(files.count("run/d.md"), 1u);
  // Neither output may also appear in the directory that the program was started from.
  EXPECT_EQ(files.count("x.db") + files.count("d.md"), 0u);

  run = dict(dir, {"-C", "nowhere", "sqlite"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kelvor-dict: nowhere: No such file or directory\n");
  // - stands for standard output in other commands, but sqlite refuses it and must not make a file
  // of that name either, which the count at the end checks.
  run = dict(dir, {"-C", "run", "sqlite", "-o", "-"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "kelvor-dict: sqlite: a database cannot be written to standard output (-o -); name a "
            "file\n");
  EXPECT_EQ(list_directory(dir).size(), files.size()) << "nothing is written";
}

TEST(KelvorDictArguments, HelpVersionAndErrors) {
  RunDir dir;
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--help"},
                                             {"sqlite", "--help"},
                                             {"where-used", "-h"},
                                             {"markdown", "--help"},
                                             {"dot", "--help"},
                                             {"diff", "--help"}}) {
    ChildRun run = dict(dir, arguments);
    EXPECT_EQ(run.status, 0) << arguments[0];
    EXPECT_NE(run.out.find("Usage: "), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--version"},
                                             {"-V"},
                                             {"sqlite", "--version"},
                                             {"diff", "--version"}}) {
    ChildRun run = dict(dir, arguments);
    EXPECT_EQ(run.status, 0);
    // A command's own --version prints the same line as the program's, without the command's name.
    EXPECT_EQ(run.out, "kelvor-dict " + std::string(kelvor_version) + "\n");
  }
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The expected texts are parts of the message, as much of the wording comes from the parser's
  // library. For export the library would report a missing command; the program names the word
  // instead. --distance fails in two ways, without --table and with a negative number.
  const Case cases[] = {
      {{}, "A subcommand is required"},
      {{"export"}, "no such command: export"},
      {{"sqlite", "--fast"}, "The following argument was not expected: --fast"},
      {{"sqlite", "-o"}, "-o"},
      {{"where-used"}, "NAME is required"},
      {{"diff", "old"}, "NEW_DIR is required"},
      {{"dot", "--distance", "2"}, "--distance requires --table"},
      {{"dot", "--table", "T", "--distance", "-1"}, "--distance"},
  };
  for (const Case& c : cases) {
    ChildRun run = dict(dir, c.arguments);
    EXPECT_EQ(run.status, 2) << c.error;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("kelvor-dict: ")) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    // An error takes a single line: the hint at --help stands on the line of the message, and the
    // help itself is not printed.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // Nothing in this test gets as far as an output, so the directory has to be as empty as it
  // began.
  EXPECT_TRUE(list_directory(dir).empty());
}

}  // namespace
