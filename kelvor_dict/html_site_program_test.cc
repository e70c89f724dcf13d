// kelvor-dict html run as a user runs it: the sample's site page by page, every internal link
// and id across the site, hostile names, and a site replaced only whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/required_tools.h"
#include "testing/run_program.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Runs the program inside the scratch directory, so relative names such as kelvor2.dat or site
// mean files there. The program's name goes in front as argv[0]; callers pass just the subcommand
// and its options. Nothing is checked here: each test judges the status, output and files itself.
ChildRun dict(const RunDir& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "kelvor-dict");
  return run_in(dir, KELVOR_DICT_BINARY, std::move(arguments));
}

// Writes the sample's load files over those already there. SiteIsReplacedOnlyWhole relies on this:
// its second call puts back the kelvor2.dat that the test broke.
void put_sample(const RunDir& dir) {
  for (const auto& [name, bytes] : sample_outputs()) {
    put_file(dir, name, bytes);
  }
}

// The site's files, by path relative to it.
DirListing site_files(const RunDir& dir, const std::string& site = "kelvor-html") {
  DirListing files;
  for (const auto& [name, bytes] : list_directory(dir)) {
    // rfind with position 0 tests for a prefix without searching further. The slash in the prefix
    // keeps a site named "site" from taking in a neighbour such as "site2/". Names ending in a
    // slash are directories and hold no bytes to compare.
    if (name.rfind(site + "/", 0) == 0 && name.back() != '/') {
      // For "kelvor-html/table/ORDERS.html" the prefix is 11 characters and a slash, so substr(12)
      // leaves "table/ORDERS.html".
      files[name.substr(site.size() + 1)] = bytes;
    }
  }
  return files;
}

// Every href of every page that leads inside the site must name a file of the site and, with
// a fragment, an id on that page; every id must be unique on its page.
std::vector<std::string> dead_links(const DirListing& files) {
  // The space before id keeps attributes that merely end in "id" from matching. Both patterns see
  // only double-quoted values and decode neither percent escapes nor character references, so a
  // link passes only if it names its file and id literally.
  static const std::regex href(R"re(href="([^"]*)")re"), id(R"re( id="([^"]*)")re");
  std::map<std::string, std::set<std::string>> ids;
  std::vector<std::string> dead;
  // The ids of all files are gathered before any link is checked, because a link may lead to a
  // page that comes later in the listing.
  for (const auto& [name, bytes] : files) {
    for (std::sregex_iterator at(bytes.begin(), bytes.end(), id), end; at != end; ++at) {
      // insert reports false when the page already had the id, which is how a duplicate is found.
      if (!ids[name].insert((*at)[1]).second) {
        dead.push_back(name + ": id twice: " + (*at)[1].str());
      }
    }
  }
  for (const auto& [name, bytes] : files) {
    if (!name.ends_with(".html")) {
      continue;
    }
    for (std::sregex_iterator at(bytes.begin(), bytes.end(), href), end; at != end; ++at) {
      std::string link = (*at)[1];
      // A data: link carries its content in itself and names no file.
      if (link.rfind("data:", 0) == 0) {
        continue;
      }
      // Without a '#', find gives npos and substr takes the whole link. On table/INVOICE.html,
      // "../columns/-.html#c-TAX" splits into the file "../columns/-.html" and the fragment
      // "c-TAX".
      std::string file = link.substr(0, link.find('#'));
      std::string fragment =
          link.find('#') == std::string::npos ? "" : link.substr(link.find('#') + 1);
      // A link that is only a fragment stays on its own page. Others are resolved against the
      // page's directory: "table/../columns/-.html" becomes "columns/-.html". This works on the
      // text alone, so the result has the same form as the listing's keys.
      std::string target =
          file.empty() ? name : (fs::path(name).parent_path() / file).lexically_normal().string();
      // An address outside the site also ends up here as dead, since it matches no file, so an
      // empty result shows too that the pages link to nothing elsewhere.
      if (!files.contains(target) || (!fragment.empty() && !ids[target].contains(fragment))) {
        dead.push_back(name + ": " + link);
      }
    }
  }
  return dead;
}

// The lines of a page that hold the text.
std::string line_with(const std::string& page, const std::string& text) {
  // Only the first occurrence counts, so callers pass text that begins the wanted row, such as its
  // id.
  std::size_t at = page.find(text);
  if (at == std::string::npos) {
    // A text that is missing gives a value no page line equals, so the comparison fails with a
    // readable message instead of substr throwing.
    return "<not there>";
  }
  // On the first line rfind gives npos, and adding 1 wraps it to 0, the start of the page. On a
  // last line without a newline the length below becomes huge, and substr cuts it at the end.
  std::size_t begin = page.rfind('\n', at) + 1;
  return page.substr(begin, page.find('\n', at) - begin);
}

// Pins the sample's site exactly: the full list of files, then chosen rows and passages. A change
// to the sample or to the markup has to be carried into these strings.
TEST(KelvorDictHtml, SampleSiteHasEveryPage) {
  RunDir dir;
  put_sample(dir);
  ChildRun run = dict(dir, {"html"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A successful run is silent on both streams.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  DirListing files = site_files(dir);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    names.push_back(name);
  }
  // The list must stand in byte order to equal the listing: '-' sorts before '.', and '.' before
  // '/', hence search-data.js, search.js, search/0.js.
  const std::vector<std::string> expected = {".kelvor-dict-site",
                                             "columns/-.html",
                                             "form/CUSTFORM.html",
                                             "form/EMPFORM.html",
                                             "form/ORDFORM.html",
                                             "form/PRODFORM.html",
                                             "index.html",
                                             "list/computed--.html",
                                             "list/forms--.html",
                                             "list/reports--.html",
                                             "list/tables--.html",
                                             "report/CUSTLIST.html",
                                             "report/INVOICE.html",
                                             "report/PAYROLL.html",
                                             "report/REORDRPT.html",
                                             "search-data.js",
                                             "search.js",
                                             "search/0.js",
                                             "style.css",
                                             "table/CUSTOMER.html",
                                             "table/EMPLOYEE.html",
                                             "table/INVOICE.html",
                                             "table/ORDERS.html",
                                             "table/ORDITEM.html",
                                             "table/PAYMENT.html",
                                             "table/PRODUCT.html",
                                             "table/SUPPLIER.html"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(dead_links(files), std::vector<std::string>());

  // A column's row in its table: type, length, key, and where else it is used, each sorted.
  EXPECT_EQ(line_with(files["table/INVOICE.html"], "<tr id=\"c-CUSTID\">"),
            "<tr id=\"c-CUSTID\"><th><a href=\"../columns/-.html#c-CUSTID\">CUSTID</a></th>"
            "<td>INTEGER</td><td>4</td><td>K</td><td></td>"
            "<td><a href=\"CUSTOMER.html#c-CUSTID\">CUSTOMER</a> (U), "
            "<a href=\"ORDERS.html#c-CUSTID\">ORDERS</a> (K), "
            "<a href=\"PAYMENT.html#c-CUSTID\">PAYMENT</a></td>"
            "<td><a href=\"../form/CUSTFORM.html\">CUSTFORM</a>, "
            "<a href=\"../form/ORDFORM.html\">ORDFORM</a></td>"
            "<td><a href=\"../report/INVOICE.html\">INVOICE</a></td><td></td></tr>");
  // INVTOTAL has no key marker, no expression and no other table or form, and each of these still
  // gets an empty cell, so the later cells stay under their headings. The last cell links to
  // AMTDUE and TAX in the column index.
  EXPECT_EQ(line_with(files["table/INVOICE.html"], "<tr id=\"c-INVTOTAL\">"),
            "<tr id=\"c-INVTOTAL\"><th><a href=\"../columns/-.html#c-INVTOTAL\">INVTOTAL</a>"
            "</th><td>CURRENCY</td><td>8</td><td></td><td></td><td></td><td></td>"
            "<td><a href=\"../report/INVOICE.html\">INVOICE</a></td>"
            "<td><a href=\"../columns/-.html#c-AMTDUE\">AMTDUE</a>, "
            "<a href=\"../columns/-.html#c-TAX\">TAX</a></td></tr>");
  EXPECT_EQ(line_with(files["table/INVOICE.html"], "<li><a href=\"ORDERS.html\">"),
            "<li><a href=\"ORDERS.html\">ORDERS</a> through CUSTID, ORDERNO</li>");
  // Links are relative to the page's own directory: a form page reaches a table through
  // "../table/", while a table page names its neighbour directly. A column without a key marker,
  // as in PAYMENT, gets no parentheses.
  EXPECT_EQ(line_with(files["form/CUSTFORM.html"], "<tr id=\"c-CUSTID\">"),
            "<tr id=\"c-CUSTID\"><th><a href=\"../columns/-.html#c-CUSTID\">CUSTID</a></th>"
            "<td>INTEGER</td><td>4</td><td><a href=\"../table/CUSTOMER.html#c-CUSTID\">CUSTOMER"
            "</a> (U), <a href=\"../table/INVOICE.html#c-CUSTID\">INVOICE</a> (K), "
            "<a href=\"../table/ORDERS.html#c-CUSTID\">ORDERS</a> (K), "
            "<a href=\"../table/PAYMENT.html#c-CUSTID\">PAYMENT</a></td></tr>");

  const std::string& index = files["index.html"];
  // The rows are searched for as one string, so their order and adjacency are checked along with
  // the counts.
  EXPECT_NE(index.find("<tr><th>Columns</th><td>40</td></tr>\n"
                       "<tr><th>Computed columns</th><td>6</td></tr>\n"
                       "<tr><th>Tables</th><td>8</td></tr>\n"
                       "<tr><th>Forms</th><td>4</td></tr>\n"
                       "<tr><th>Reports</th><td>4</td></tr>\n"),
            std::string::npos)
      << index;
  EXPECT_NE(index.find("<tr><td>(blank)</td><td>no key</td>"), std::string::npos);
  EXPECT_NE(index.find("<tr><td>K</td><td>a key (an indexed column)</td>"), std::string::npos);
  EXPECT_NE(index.find("<li><a href=\"table/CUSTOMER.html\">CUSTOMER</a> <span class=\"count\">"
                       "(10)</span></li>\n<li><a href=\"table/EMPLOYEE.html\">"),
            std::string::npos);
  // 67 is the length of the expected text, so the two must change together. Only the head of the
  // chunk is compared.
  EXPECT_EQ(files["search/0.js"].substr(0, 67),
            "kelvorSearchChunk(0, [\"ADDRESS\",3,\"AMTDUE\",3,\"AMTPAID\",3,\"BONUS\",3,");
  // The sample's names fit in one chunk, so each list has one entry. "address" is ADDRESS, the
  // first name in search/0.js, in lower case.
  EXPECT_EQ(files["search-data.js"],
            "// The search index's chunks: the first name of each, letter case folded.\n"
            "var kelvorSearchData = {\n\"starts\": [\"address\"],\n\"pages\": [\"-\"]\n};\n");
}

// The pages pass tidy, warnings too.
TEST(KelvorDictHtml, EveryPagePassesTidy) {
  // Without tidy the test ends here, before a site is made.
  if (!require_tool("tidy")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  ASSERT_EQ(dict(dir, {"html", "-o", "site"}).status, 0);
  for (const auto& [name, bytes] : site_files(dir, "site")) {
    if (name.ends_with(".html")) {
      ChildCommand tidy;
      tidy.program = "tidy";
      // The diagrams' SVG links are SVG 2's href, which tidy 5.6 calls proprietary.
      tidy.argv = {"tidy", "-errors", "-q", "--warn-proprietary-attributes", "no", "site/" + name};
      // The page's path in argv starts at "site/", so tidy has to run in the scratch directory.
      tidy.directory = dir.path;
      ChildRun run = run_child(tidy, std::chrono::seconds(30));
      // tidy exits with 1 for warnings and 2 for errors, so status 0 demands a page with neither.
      EXPECT_EQ(run.status, 0) << name << ": " << run.err;
      EXPECT_EQ(run.err, "") << name;
    }
  }
}

// The same names pass into file names, page text, link targets and script strings, each with its
// own escaping. The test therefore looks both for what must not appear in any file and for the
// exact escaped forms.
TEST(KelvorDictHtml, HostileNamesAreText) {
  RunDir dir;
  // Names of 8 bytes in the load files' code page: markup, a script's end, a comment's end,
  // quotes, a backslash, control bytes, box characters, and two names that differ only in
  // letter case.
  const std::string column = "</scrip>", script = "</script";
  const std::string table = "<b>&\"\\\x01\xC9", lower = "cust    ", upper = "CUST    ";
  const std::string expression = "<script>alert(1)</script> --> '\" \\ \xCD";
  // Quotes inside a field are written as they are, not doubled, and the run must still read the
  // record. Fields are padded to their fixed width, as "TEXT    " shows.
  put_file(dir, "kelvor1.dat",
           "\"" + column + "\",\"TEXT    \",\" 10\",\"" + expression + "\"\r\n" + "\"" + script +
               "\",\"TEXT    \",\" 10\",\" \"\r\n");
  // The last record has "<" as its key marker, so that field is tried with markup as well.
  put_file(dir, "kelvor2.dat",
           "\"" + column + "\",\"" + table + "\",\"K\"\r\n\"" + column + "\",\"" + lower +
               "\",\" \"\r\n\"" + script + "\",\"" + upper + "\",\"<\"\r\n");
  put_file(dir, "forms.lod", "\"F&<i>-->\",\"" + column + "\",\" \"\r\n");
  put_file(dir, "reports.lod", "\"R'\"\x7F\x1B[mX\",\"" + script + "\",\" \"\r\n");
  ChildRun run = dict(dir, {"html"});
  ASSERT_EQ(run.status, 0) << run.err;
  DirListing files = site_files(dir);
  EXPECT_EQ(dead_links(files), std::vector<std::string>());
  EXPECT_TRUE(files.contains("table/CUST.html"));
  // Upper-case letters stay as they are, while each lower-case one becomes '_' and its hex code:
  // "cust" gives _63_75_73_74. The two tables thus keep separate pages even on a file system that
  // ignores letter case. The padding blanks are dropped.
  EXPECT_TRUE(files.contains("table/_63_75_73_74.html"));
  // Traced byte by byte: < is 3C, b 62, > 3E, & 26, the quote 22, the backslash 5C, then 01. The
  // byte C9 is a box character, whose UTF-8 form E2 95 94 gives the last three.
  EXPECT_TRUE(files.contains("table/_3C_62_3E_26_22_5C_01_E2_95_94.html"));
  for (const auto& [name, bytes] : files) {
    // The pages' own tags do not trip this: "</script>" does not contain "</scrip>", and
    // "<script>alert" can come only from the expression.
    for (const char* markup :
         {"<b>", "<i>", "<script>alert", "</scrip>", "-->", "\x01", "\x1B", "\x7F"}) {
      EXPECT_EQ(bytes.find(markup), std::string::npos) << name << " holds " << markup;
    }
    if (name.ends_with(".js")) {
      EXPECT_EQ(bytes.find("</"), std::string::npos) << name;
    }
  }
  const std::string& page = files["table/_3C_62_3E_26_22_5C_01_E2_95_94.html"];
  // In text the control byte 01 appears as its visible symbol U+2401 (E2 90 81), whereas the file
  // name above keeps the code 01.
  EXPECT_NE(page.find("<h1 id=\"table\">Table &lt;b&gt;&amp;&quot;\\\xE2\x90\x81\xE2\x95\x94"
                      "</h1>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<code>&lt;script&gt;alert(1)&lt;/script&gt; --&gt; &#39;&quot; \\ "
                      "\xE2\x95\x90</code>"),
            std::string::npos)
      << page;
  EXPECT_NE(files["search/0.js"].find("\"\\u003C/scrip\\u003E\",3"), std::string::npos)
      << files["search/0.js"];
}

TEST(KelvorDictHtml, SiteIsReplacedOnlyWhole) {
  RunDir dir;
  put_sample(dir);
  ASSERT_EQ(dict(dir, {"html", "-o", "site"}).status, 0);
  // Plants a page that no table accounts for. A run that merely wrote over the old files would
  // leave it behind.
  put_file(dir, "site/table/GONE.html", "a page of a table since dropped");
  ASSERT_EQ(dict(dir, {"html", "-o", "site"}).status, 0);
  DirListing replaced = site_files(dir, "site");
  EXPECT_FALSE(replaced.contains("table/GONE.html"));
  EXPECT_TRUE(replaced.contains("table/CUSTOMER.html"));

  // A run that fails leaves the site as it was, and nothing beside it.
  put_file(dir, "kelvor2.dat", "\"CUSTID  \",\"CUSTOMER\"\r\n");
  ChildRun failed = dict(dir, {"html", "-o", "site"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.err,
            "kelvor-dict: kelvor2.dat:1: not a table record (\"COLUMN\",\"TABLE\",\"K\")\n");
  EXPECT_TRUE(same_files(site_files(dir, "site"), replaced));
  for (const auto& [name, bytes] : list_directory(dir)) {
    // Looks for a leftover working copy with ".site." in its name. The site's own
    // .kelvor-dict-site does not match, having a hyphen before "site" and no dot after it.
    EXPECT_EQ(name.find(".site."), std::string::npos) << name;
  }

  // A directory that holds files but no site, and a file, are refused and left alone.
  put_sample(dir);
  put_file(dir, "notes/todo.txt", "keep me");
  ChildRun refused = dict(dir, {"html", "-o", "notes"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "kelvor-dict: notes: holds files and is no site of kelvor-dict; not replaced\n");
  // file_of looks a file up in a ProgramRun, so the listing is wrapped in one whose other members
  // are just filled in.
  EXPECT_EQ(file_of(ProgramRun{0, 0, false, "", "", list_directory(dir)}, "notes/todo.txt"),
            "keep me");
  ChildRun file = dict(dir, {"html", "-o", "kelvor1.dat"});
  EXPECT_EQ(file.status, 2);
  EXPECT_EQ(file.err, "kelvor-dict: kelvor1.dat: is not a directory\n");
  // An existing directory with nothing in it is accepted, unlike notes, which holds a file.
  make_directory(dir, "empty");
  EXPECT_EQ(dict(dir, {"html", "-o", "empty"}).status, 0);
  EXPECT_TRUE(site_files(dir, "empty").contains("index.html"));
}

// A table of many columns, or of columns with long expressions, is shown in parts, each page
// under 1 MiB, the parts linked to each other and every row's address on its part.
TEST(KelvorDictHtml, BigTablesInPartsUnderAMebibyte) {
  RunDir dir;
  std::string columns, tables;
  // Adding 10000 and dropping the first digit pads with zeros: 7 gives "10007", then "0007", and
  // with its prefix and three blanks "C0007   ", 8 bytes. The zeros also make the names sort by
  // number. It holds for i below 10000.
  auto name_of = [](const char* prefix, int i) {
    std::string name = prefix + std::to_string(10000 + i).substr(1);
    return name + std::string(8 - name.size(), ' ');
  };
  // These rows are short, with blank expressions, yet must fill exactly three parts. If the parts
  // hold equal numbers of rows, that means 400 to 599 in each.
  for (int i = 0; i < 1200; ++i) {
    columns += "\"" + name_of("C", i) + "\",\"TEXT    \",\"  8\",\" \"\r\n";
    tables += "\"" + name_of("C", i) + "\",\"WIDE    \",\" \"\r\n";
  }
  // Each '&' grows to five bytes in a page. A size limit counted before escaping would admit 34
  // such rows, about 5 million bytes once written.
  const std::string expression(30000, '&');
  for (int i = 0; i < 60; ++i) {
    columns += "\"" + name_of("E", i) + "\",\"TEXT    \",\"  8\",\"" + expression + "\"\r\n";
    tables += "\"" + name_of("E", i) + "\",\"LONG    \",\" \"\r\n";
  }
  put_file(dir, "kelvor1.dat", columns);
  put_file(dir, "kelvor2.dat", tables);
  ChildRun run = dict(dir, {"html"});
  ASSERT_EQ(run.status, 0) << run.err;
  DirListing files = site_files(dir);
  // Links to a column's row must name the part that holds it, so this also checks that rows and
  // links agree on the split.
  EXPECT_EQ(dead_links(files), std::vector<std::string>());
  for (const char* part : {"table/WIDE.html", "table/WIDE-2.html", "table/WIDE-3.html"}) {
    EXPECT_TRUE(files.contains(part)) << part;
  }
  EXPECT_FALSE(files.contains("table/WIDE-4.html"));
  EXPECT_NE(files["table/WIDE-3.html"].find("<tr id=\"c-C1199\">"), std::string::npos);
  // The part being shown is plain text in the navigation; only the others are links.
  EXPECT_NE(files["table/WIDE.html"].find("<nav class=\"parts\">Part 1 of 3: 1 <a href=\"WIDE-2."
                                          "html\">2</a> <a href=\"WIDE-3.html\">3</a></nav>"),
            std::string::npos);
  std::size_t long_parts = 0;
  for (const auto& [name, bytes] : files) {
    // The bound is 1,048,576 bytes and applies to every file, so also to the column index and the
    // search chunks, which cover the same columns.
    EXPECT_LE(bytes.size(), 1u << 20) << name;
    long_parts += name.starts_with("table/LONG") ? 1 : 0;
  }
  // 60 rows of 150,000 bytes of expression each (& as &amp;), at most five to a part.
  EXPECT_GE(long_parts, 12u);
}

TEST(KelvorDictHtml, DescriptionsFromTheSettings) {
  if (!require_tool("sqlite3")) {
    return;
  }
  RunDir dir;
  put_sample(dir);
  // The settings are found under this name in the directory of the run, with no option given. The
  // texts hold markup on purpose, to check that descriptions are escaped as names are.
  put_file(dir, "kelvor-dict.yml",
           "tables:\n  CUSTOMER: The people <who> buy & pay.\n"
           "columns:\n  CUSTID: \"A customer's </script> number\"\n"
           "forms:\n  CUSTFORM: Entering customers.\n"
           "relations:\n  - from: EMPLOYEE\n    to: CUSTOMER\n    columns: [PHONE]\n"
           "    description: Who calls whom.\n");
  ChildRun run = dict(dir, {"html"});
  ASSERT_EQ(run.status, 0) << run.err;
  DirListing files = site_files(dir);
  EXPECT_EQ(dead_links(files), std::vector<std::string>());
  const std::string& customer = files["table/CUSTOMER.html"];
  EXPECT_NE(customer.find("<h1 id=\"table\">Table CUSTOMER</h1>\n<p class=\"description\">The "
                          "people &lt;who&gt; buy &amp; pay.</p>\n"),
            std::string::npos)
      << customer;
  // CUSTOMER is the relation's "to" side, so its page words it as coming from EMPLOYEE.
  EXPECT_NE(customer.find("<p>Related by the settings:</p>\n<ul class=\"relations\">\n<li>from "
                          "<a href=\"EMPLOYEE.html\">EMPLOYEE</a> through PHONE: Who calls "
                          "whom.</li>\n</ul>\n"),
            std::string::npos)
      << customer;
  // A column's description gets a table row of its own, spanning eight cells.
  EXPECT_NE(files["columns/-.html"].find("<tr class=\"description\"><td colspan=\"8\">A "
                                         "customer&#39;s &lt;/script&gt; number</td></tr>"),
            std::string::npos);
  EXPECT_NE(files["form/CUSTFORM.html"].find("<p class=\"description\">Entering customers.</p>"),
            std::string::npos);

  // The database holds them too; the settings can be another file.
  put_file(dir, "other.yml", "reports:\n  INVOICE: The monthly invoice.\n");
  ASSERT_EQ(dict(dir, {"sqlite"}).status, 0);
  ChildCommand query;
  query.program = "sqlite3";
  // The database keeps the texts as written, with "</script>" and "&" unescaped; escaping belongs
  // to the pages alone.
  query.argv = {"sqlite3", "kelvor.db",
                "SELECT kind, name, description FROM descriptions; "
                "SELECT * FROM relations"};
  query.directory = dir.path;
  EXPECT_EQ(run_child(query, std::chrono::seconds(10)).out,
            "table|CUSTOMER|The people <who> buy & pay.\n"
            "column|CUSTID|A customer's </script> number\n"
            "form|CUSTFORM|Entering customers.\n"
            "1|EMPLOYEE|CUSTOMER|PHONE|Who calls whom.\n");
  // The --settings option stands before the subcommand.
  ASSERT_EQ(dict(dir, {"--settings", "other.yml", "html", "-o", "other"}).status, 0);
  EXPECT_NE(site_files(dir, "other")["report/INVOICE.html"].find("The monthly invoice."),
            std::string::npos);

  // A name that is not there, or a settings file that is not there, stops the run: the site
  // stays as it was.
  put_file(dir, "kelvor-dict.yml", "tables:\n  CUSTOMER: x\n  CUSTOMR: y\n");
  ChildRun unknown = dict(dir, {"html"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "kelvor-dict: kelvor-dict.yml:3: no such table: CUSTOMR\n");
  // files still equals the first site because the [] lookups above name pages that exist. Looking
  // up an unknown page would add an empty entry and make this comparison fail.
  EXPECT_TRUE(same_files(site_files(dir), files));
  // The sqlite command checks the settings as html does, with the same message, and leaves no
  // database behind.
  ChildRun database = dict(dir, {"sqlite", "-o", "new.db"});
  EXPECT_EQ(database.status, 2);
  EXPECT_EQ(database.err, unknown.err);
  EXPECT_FALSE(list_directory(dir).contains("new.db"));
  // A settings file named by the option must exist. Without the option it may be absent, as in
  // HostileNamesAreText, which writes none and succeeds.
  ChildRun missing = dict(dir, {"--settings", "none.yml", "html"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "kelvor-dict: none.yml: No such file or directory\n");
}

}  // namespace
