// Each lint rule on a small dictionary that shows what it finds and on one that does not, with
// the settings that switch rules off, change their severity and ignore names.
#include "kelvor_dict/lint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvor_dict/failure.h"
#include "kelvor_dict/output_file.h"
#include "testing/scratch_dir.h"

namespace {

// Writes small load files and listings, lints them and compares the findings with the exact text
// expected. The record builders give lines in the fixed layouts, lint() puts them in the current
// directory, loads them and returns the text with the verdict, and only() narrows a run to one
// rule. Paths are relative, so a ScratchDir has to exist before lint() is called. The last test
// needs none of this: it compares the rule table with the manual page. Text already wider than the
// wanted width is kept whole by padded().
std::string padded(std::string text, std::size_t width) {
  text.resize(std::max(width, text.size()), ' ');
  return text;
}

// The length goes in as given, so callers pad it to three characters themselves, as in " 10". The
// CR LF is needed: the load reader refuses a line feed without a carriage return, and a last
// record without a line end.
std::string column(const std::string& name, const std::string& type, const std::string& length,
                   const std::string& expression = " ") {
  return "\"" + padded(name, 8) + "\",\"" + padded(type, 8) + "\",\"" + length + "\",\"" +
         expression + "\"\r\n";
}

// The column comes first, then the table it stands in. The column must also have a record in the
// column file, or the load fails before any rule runs.
std::string table(const std::string& name, const std::string& in, const std::string& key = " ") {
  return "\"" + padded(name, 8) + "\",\"" + padded(in, 8) + "\",\"" + key + "\"\r\n";
}

// The owner is the form or report, the name a column of the column file; the load refuses a usage
// record for any other column.
std::string use(const std::string& owner, const std::string& name) {
  return "\"" + padded(owner, 8) + "\",\"" + padded(name, 8) + "\",\" \"\r\n";
}

// A column listing line: name, type, length, table and key at their places.
std::string listing_line(const std::string& name, const std::string& type,
                         const std::string& length, const std::string& in, const std::string& key) {
  // Counted from 0, the name starts at 5, the type at 14, the length at 23, the table at 38 and
  // the key at 48, provided no text is wider than its field.
  return padded("     " + padded(name, 9) + padded(type, 9) + length, 38) + padded(in, 10) + key +
         "\r\n";
}

// An empty listing is not written at all, whereas the four load files are written even when empty.
struct Files {
  std::string columns, tables, forms = {}, reports = {}, column_listing = {}, form_listing = {};
};

// Every rule off but `only`, unless the settings already say otherwise.
Settings only(const char* rule) {
  Settings settings;
  settings.path = "kelvor-dict.yml";
  for (const LintRule& each : lint_rules()) {
    // The std::string makes this a comparison of text; two const char* would compare addresses.
    // The rule left out of the map keeps its default severity, which the expected findings then
    // show.
    if (each.name != std::string(rule)) {
      settings.rule_severities[each.name] = {Severity::off, 1};
    }
  }
  return settings;
}

struct Linted {
  std::string out;
  bool failed;
};

// Only a failure of the load is caught here, and it fails the test. A Failure from lint_dictionary
// reaches the caller, which the test of unknown rule names relies on. Listings from an earlier
// call in the same directory stay there when this call has none.
Linted lint(const Files& files, const Settings& settings, LintRun run = {}) {
  write_file("kelvor1.dat", files.columns);
  write_file("kelvor2.dat", files.tables);
  write_file("forms.lod", files.forms);
  write_file("reports.lod", files.reports);
  if (!files.column_listing.empty()) {
    write_file("columns.dat", files.column_listing);
  }
  if (!files.form_listing.empty()) {
    write_file("forms.sel", files.form_listing);
  }
  LoadPaths paths;
  Dictionary dictionary;
  try {
    dictionary = load_dictionary(paths);
  } catch (const Failure& failure) {
    ADD_FAILURE() << failure.message;
    return {};
  }
  OutputFile output;
  begin_output(output, "lint.out");
  TextWriter out(output);
  bool failed = lint_dictionary(dictionary, paths, settings, run, out);
  // The text must be flushed and the file committed before lint.out is read back.
  flush_text(out);
  commit_output(output);
  return {read_file("lint.out"), failed};
}

// One record, so tables that a case appends are reported from kelvor2.dat:2 on.
const std::string keyed = table("A", "T", "U");

// The whole output is compared, so a finding too many fails a case just as a missing one does.
TEST(Lint, EachRuleShowsWhatItFindsAndOnlyThat) {
  struct Case {
    const char* rule;
    Files shows;
    std::string found;
    Files clean;
  };
  const std::string a = column("A", "TEXT", " 10");
  // For cut-line, the middle line is padded to 77 characters and is reported; the clean line has
  // exactly 76, with just its line end after them.
  const std::string long_line = listing_line("A", "TEXT", " 10", "T", "U");
  // Several cases also hold near misses. Column B escapes unused-column because C's expression
  // names it, in lower case. Table R shares A with T, where A is keyed, so S and Q are the
  // orphans, and S is reported once despite its two records. ZZ is reported once although zz
  // follows it, and the quoted 'ZZ' does not count. The cycle X, Y, W is reported once, at X's
  // record. Selection lines, unlike expressions, are matched by case: "a" dangles although A
  // exists.
  const Case cases[] = {
      {"conflicting-definitions",
       {a + column("B", "INTEGER", "  4") + column("A", "TEXT", " 20") + a, keyed},
       "kelvor1.dat:3: warning: column A has 2 different definitions in 3 records; this one, "
       "TEXT 20, differs from the first, TEXT 10 at kelvor1.dat:1 [conflicting-definitions]\n",
       {a + column("B", "INTEGER", "  4") + a, keyed}},
      {"conflicting-definitions",
       {a + column("A", "TEXT", " 10", "(B)") + column("B", "INTEGER", "  4"), keyed},
       "kelvor1.dat:2: warning: column A has 2 different definitions in 2 records; this one, "
       "TEXT 10 = (B), differs from the first, TEXT 10 at kelvor1.dat:1 "
       "[conflicting-definitions]\n",
       {a, keyed}},
      {"unused-column",
       {a + column("B", "TEXT", "  1") + column("C", "TEXT", "  1", "(b)"), keyed, use("F", "A")},
       "kelvor1.dat:3: note: column C is used by no form, no report and no expression "
       "[unused-column]\n",
       {a + column("B", "TEXT", "  1"), keyed, use("F", "A"), use("R", "B")}},
      {"no-unique-key",
       {a, keyed + table("A", "S", "K") + table("A", "S2")},
       "kelvor2.dat:2: warning: table S has no column marked U [no-unique-key]\n"
       "kelvor2.dat:3: warning: table S2 has no column marked U [no-unique-key]\n",
       {a + column("B", "TEXT", "  1"), keyed + table("A", "S", "K") + table("B", "S", "U")}},
      {"orphan-table",
       {a + column("B", "TEXT", "  1") + column("C", "TEXT", "  1"),
        keyed + table("B", "S", "U") + table("B", "S") + table("A", "R") + table("C", "Q")},
       "kelvor2.dat:2: warning: table S shares no keyed column with another table "
       "[orphan-table]\n"
       "kelvor2.dat:5: warning: table Q shares no keyed column with another table "
       "[orphan-table]\n",
       {a, keyed + table("A", "S")}},
      {"unknown-name",
       {a + column("B", "TEXT", "  1", "(a + SQRT (b) + .VAR + 12 + 'ZZ' + \"Y\" + ZZ*zz+Q1)"),
        keyed},
       "kelvor1.dat:2: warning: the expression of B names ZZ, which is no column, no function, "
       "no variable and no number [unknown-name]\n"
       "kelvor1.dat:2: warning: the expression of B names Q1, which is no column, no function, "
       "no variable and no number [unknown-name]\n",
       {a + column("B", "TEXT", "  1", "(IFEQ(A,'x',1.5,.#DATE))"), keyed}},
      {"dependency-cycle",
       {a + column("X", "INTEGER", "  4", "(Y + 1)") + column("Z", "INTEGER", "  4", "(z*2)") +
            column("Y", "INTEGER", "  4", "(W + A)") + column("W", "INTEGER", "  4", "(x)"),
        keyed},
       "kelvor1.dat:2: error: computed columns use each other: X -> Y -> W -> X "
       "[dependency-cycle]\n"
       "kelvor1.dat:3: error: computed columns use each other: Z -> Z [dependency-cycle]\n",
       {a + column("X", "INTEGER", "  4", "(Y + A)") + column("Y", "INTEGER", "  4", "(A)"),
        keyed}},
      {"dangling-usage",
       {a, keyed, use("F", "A"), "", "",
        " Form     Column\r\n -------- --------\r\n F        A\r\n"
        " F        NOSUCH  \r\n F        a\r\n"},
       "forms.sel:4: warning: form F names NOSUCH, which is no column of the column listing: "
       "kelvor left the line out of the load file [dangling-usage]\n"
       "forms.sel:5: warning: form F names a, which is no column of the column listing: kelvor "
       "left the line out of the load file [dangling-usage]\n",
       {a, keyed, use("F", "A"), "", "",
        " Form     Column\r\n -------- --------\r\n F        A\r\n"}},
      {"cut-line",
       {a, keyed, "", "", long_line + padded(long_line.substr(0, 38), 77) + "\r\n" + long_line},
       "columns.dat:2: error: a line longer than 76 characters: kelvor read the rest as a line of "
       "its own [cut-line]\n",
       {a, keyed, "", "", long_line + padded("", 76) + "\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    {
      // The inner block ends this directory before the clean half gets its own; otherwise a
      // listing written here would still be found by a clean half that has none.
      ScratchDir dir;
      Linted shown = lint(c.shows, only(c.rule));
      EXPECT_EQ(shown.out, c.found) << c.rule;
      // The default fail_on is warning, so a case whose finding is a note, as for unused-column,
      // must not fail the run.
      bool warned = c.found.find(": note: ") == std::string::npos;
      EXPECT_EQ(shown.failed, warned) << c.rule << ": fails on a warning or an error";
    }
    ScratchDir dir;
    Linted clean = lint(c.clean, only(c.rule));
    EXPECT_EQ(clean.out, "") << c.rule;
    EXPECT_FALSE(clean.failed) << c.rule;
  }
}

// The steps build on one Settings object, so their order matters: each later expectation includes
// the changes made before it.
TEST(Lint, SettingsChangeSeveritiesAndIgnoreNames) {
  ScratchDir dir;
  Files files{column("A", "TEXT", "  1") + column("B", "TEXT", "  1") + column("C", "TEXT", "  1"),
              table("A", "T", "U")};
  Settings settings;
  settings.path = "kelvor-dict.yml";
  EXPECT_EQ(lint(files, settings).out,
            "kelvor1.dat:1: note: column A is used by no form, no report and no expression "
            "[unused-column]\n"
            "kelvor1.dat:2: note: column B is used by no form, no report and no expression "
            "[unused-column]\n"
            "kelvor1.dat:3: note: column C is used by no form, no report and no expression "
            "[unused-column]\n"
            "kelvor2.dat:1: warning: table T shares no keyed column with another table "
            "[orphan-table]\n");
  settings.rule_severities["unused-column"] = {Severity::error, 3};
  // An entry with no rule applies whatever the rule, and "b" matches column B regardless of case.
  settings.ignored.push_back({{}, {"b", 5}});
  // This names a different rule from the one that finds C, so C must still be reported as unused.
  settings.ignored.push_back({{"no-unique-key", 6}, {"C", 6}});
  // This silences the finding on table T, leaving the errors for A and C.
  settings.ignored.push_back({{"orphan-table", 7}, {"t", 7}});
  Linted linted = lint(files, settings);
  EXPECT_EQ(linted.out,
            "kelvor1.dat:1: error: column A is used by no form, no report and no expression "
            "[unused-column]\n"
            "kelvor1.dat:3: error: column C is used by no form, no report and no expression "
            "[unused-column]\n");
  EXPECT_TRUE(linted.failed);
  // From here the remaining findings are the notes for A and C, so the verdict depends on fail_on
  // alone.
  settings.rule_severities["unused-column"] = {Severity::note, 3};
  LintRun run;
  EXPECT_FALSE(lint(files, settings, run).failed) << "notes pass at --fail-on warning";
  run.fail_on = Severity::note;
  EXPECT_TRUE(lint(files, settings, run).failed);
  settings.relations.push_back({{"T", 8}, {"T", 8}, {}, {}, 8});
  // Removes the orphan-table entry, so that only the relation added above can keep T from being
  // reported. With the entry in place the check below would pass without testing the relation.
  settings.ignored.pop_back();
  run.fail_on = Severity::warning;
  EXPECT_FALSE(lint(files, settings, run).failed) << "a relation relates the table";
}

TEST(Lint, RulesTheSettingsNameMustBeLints) {
  ScratchDir dir;
  Files files{column("A", "TEXT", "  1"), table("A", "T", "U")};
  struct Case {
    Settings settings;
    std::string message;
  };
  Settings severity, ignore;
  severity.path = ignore.path = "run/kelvor-dict.yml";
  severity.rule_severities["unused-columns"] = {Severity::warning, 7};
  // The rule and the name carry different lines, 9 and 10, to show that the message points at the
  // rule's.
  ignore.ignored.push_back({{"cut-lines", 9}, {"A", 10}});
  for (const Case& c : {Case{severity, "run/kelvor-dict.yml:7: no such lint rule: unused-columns"},
                        Case{ignore, "run/kelvor-dict.yml:9: no such lint rule: cut-lines"}}) {
    try {
      lint(files, c.settings);
      // Reached only when lint() returned without throwing.
      ADD_FAILURE() << c.message;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status, status_bad_input);
      EXPECT_EQ(failure.message, c.message);
    }
  }
}

TEST(Lint, JsonFindings) {
  ScratchDir dir;
  Settings settings = only("no-unique-key");
  LintRun run;
  run.format = LintFormat::json;
  Files files{column("A", "TEXT", "  1"), table("A", "T\x01\"\\", "K")};
  EXPECT_EQ(lint(files, settings, run).out,
            "{\n  \"findings\": [\n"
            "    {\"rule\": \"no-unique-key\", \"severity\": \"warning\", \"file\": "
            "\"kelvor2.dat\", \"line\": 1, \"message\": \"table T\\u0001\\\"\\\\ has no column "
            "marked U\"}\n  ],\n"
            "  \"counts\": {\"error\": 0, \"warning\": 1, \"note\": 0}\n}\n");
  // With the key marked U nothing is found, and the output must still be a complete object: an
  // empty array and all three counts at 0.
  files.tables = table("A", "T", "U");
  EXPECT_EQ(
      lint(files, settings, run).out,
      "{\n  \"findings\": [],\n  \"counts\": {\"error\": 0, \"warning\": 0, \"note\": 0}\n}\n");
}

// The manual page gives each rule with its default severity, what it finds and why, as the
// SARIF log's rules do.
TEST(Lint, ManualPageSaysWhatTheRulesSay) {
  std::string page = read_file(source_dir() + "/man/kelvor-dict.1");
  std::string text;  // hyphens unescaped, lines joined
  for (std::size_t at = 0; at < page.size(); ++at) {
    // Drops just the backslash; the hyphen is added on the next turn, so "no\-unique\-key" becomes
    // "no-unique-key".
    if (page.compare(at, 2, "\\-") == 0) {
      continue;
    }
    text += page[at] == '\n' ? ' ' : page[at];
  }
  for (const LintRule& rule : lint_rules()) {
    // The page's line breaks have become blanks, so an entry may wrap between any two words, but
    // its wording must match the rule table exactly. A changed summary, rationale or default
    // severity therefore needs the same change in the manual page.
    std::string entry = ".TP .BR " + std::string(rule.name) + " \" (" +
                        severity_name(rule.severity) + ")\" " + rule.summary + " " + rule.rationale;
    EXPECT_NE(text.find(entry), std::string::npos) << entry;
  }
}

}  // namespace
