// Each rule is one pass over the dictionary's records, with tables of a number or a bit a
// text: a million columns are checked in about the time they are read. A finding is written
// as soon as it is found, so nothing grows with the findings but their counts.
#include "kelvor_dict/lint.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "kelvor_dict/expression_words.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/json_text.h"
#include "kelvor_dict/listing_lines.h"
#include "kelvor_dict/output_file.h"
#include "kelvor_dict/record_groups.h"
#include "kelvor_dict/shown_text.h"
#include "kelvor_dict/utf8_text.h"
#include "kelvor_version.h"
#include "records/load_record.h"

namespace {

// Checks a dictionary's records against a fixed set of rules and streams what it finds as text,
// JSON or SARIF. lint_dictionary drives it: settings are checked and listings read before any
// output, then the rules run in the order of this enum between write_begin and write_end. Each
// check asks wanted whether a finding may be written and hands it to report, which counts it by
// severity; those counts decide the result. Findings carries the output state through the run,
// while Checked carries the dictionary, the places of its records and the column uses of its
// expressions. The enumerators index the rule table and the severities, so their order must match
// that table.
enum Rule : std::size_t {
  conflicting_definitions,
  unused_column,
  no_unique_key,
  orphan_table,
  unknown_name,
  dependency_cycle,
  dangling_usage,
  cut_line,
  rule_count
};

// Indexed by Rule, and written to SARIF in this order, so that the ruleIndex of a result points at
// the right entry. A new rule needs its enumerator and its entry at the same position.
constexpr LintRule rules[rule_count] = {
    {"conflicting-definitions", Severity::warning,
     "A column name listed more than once with a different type, length or expression.",
     "The same name means one thing to the people who read the dictionary, and R:BASE keeps "
     "one definition of a name; the others are out of date or mistyped."},
    {"unused-column", Severity::note, "A column in no form, no report and no expression.",
     "A column that nothing shows or computes from may be left over from an earlier design and "
     "could be dropped; it is a note, for a column read only by programs is normal."},
    {"no-unique-key", Severity::warning, "A table with no column marked U.",
     "Without a unique key no row of the table can be named, and rows that repeat cannot be "
     "told apart."},
    {"orphan-table", Severity::warning, "A table that shares no keyed column with another.",
     "A table related to no other by a key stands alone in the relationship diagram: a key is "
     "missing, or the table is no longer used. A relation given in kelvor-dict.yml counts as a "
     "key."},
    {"unknown-name", Severity::warning,
     "A word of an expression that is neither a column, a function, a variable nor a number.",
     "A computed column whose expression names a column that is not there was left behind when "
     "the column was renamed or dropped, or the name is mistyped; R:BASE computes nothing "
     "useful from it."},
    {"dependency-cycle", Severity::error, "Computed columns whose expressions use each other.",
     "Columns computed from each other have no value to start from: none of them can be "
     "computed."},
    {"dangling-usage", Severity::warning,
     "A form or report line that names a column the column listing does not hold.",
     "kelvor leaves such a line out of the usage load file, so the dictionary does not show that "
     "the form or report uses it: the form or report names a column that is gone."},
    {"cut-line", Severity::error, "A listing line longer than 76 characters.",
     "kelvor reads a listing in lines of at most 76 characters and reads the rest of a longer "
     "line as a line of its own: an expression is cut there, and the rest may be taken for "
     "another column."},
};

std::string folded(std::string_view name) {
  std::string out;
  fold_case(name, out);
  return out;
}

// A URI reference for a file's name: every byte but the unreserved ones and '/' escaped.
std::string uri_of(std::string_view path) {
  // The byte is taken as unsigned before it is split, for a plain char may be negative and would
  // then index before the table. A space, 0x20, gives 2 and 0 and becomes %20; a two-byte UTF-8
  // letter such as C3 A9 becomes %C3%A9.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri;
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      uri += c;
    } else {
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 15];
    }
  }
  return uri;
}

// The file is only a view: whoever makes a Place keeps the string alive until the finding is
// written. Lines count from 1.
struct Place {
  std::string_view file;
  std::uint32_t line;
};

// Where the findings go, and what the settings make of each rule.
struct Findings {
  // Both references are borrowed from the caller of lint_dictionary and must outlive this object.
  const LintRun& run;
  TextWriter& out;
  Severity severity[rule_count];
  // An entry without a rule silences its name under every rule; one with a rule does so for that
  // rule alone.
  std::vector<std::pair<std::optional<Rule>, std::string>> ignored;  // folded names
  // Indexed by the number of the severity: 1 for notes, 2 for warnings, 3 for errors.
  long long counts[4] = {};
  // Set by the first finding. It decides whether a comma goes before the next one and how
  // write_end closes the array.
  bool written = false;
  std::string text;
};

// The match is exact, case included. An unknown name gives no value, which check_lint_settings
// turns into a failure before findings_for looks the same names up.
std::optional<Rule> rule_named(std::string_view name) {
  for (std::size_t i = 0; i < rule_count; ++i) {
    if (name == rules[i].name) {
      return static_cast<Rule>(i);
    }
  }
  return std::nullopt;
}

// Whether a finding of the rule that names these objects is written at all.
bool wanted(const Findings& findings, Rule rule, std::initializer_list<std::string_view> names) {
  // Severity off ends the question before the ignore list is looked at, so a rule that is off
  // costs no name comparisons.
  if (findings.severity[rule] == Severity::off) {
    return false;
  }
  for (const auto& [only, name] : findings.ignored) {
    if (only && *only != rule) {
      continue;
    }
    for (std::string_view named : names) {
      // One matching name is enough: a finding that names both a column and a word of its
      // expression is dropped when either of them is ignored.
      if (same_folded(named, name)) {
        return false;
      }
    }
  }
  return true;
}

// Leaves the array of findings open, with no line break after the bracket, so that an empty array
// can be closed on the same line. The text format has no frame and gets nothing here.
void write_begin(Findings& findings) {
  if (findings.run.format == LintFormat::json) {
    write_text(findings.out, "{\n  \"findings\": [");
  } else if (findings.run.format == LintFormat::sarif) {
    std::string text =
        "{\n  \"$schema\": "
        "\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
        "sarif-schema-2.1.0.json\",\n  \"version\": \"2.1.0\",\n  \"runs\": [\n    {\n"
        "      \"tool\": {\n        \"driver\": {\n          \"name\": \"kelvor-dict\",\n"
        "          \"version\": " +
        json_string(kelvor_version) + ",\n          \"rules\": [";
    for (std::size_t i = 0; i < rule_count; ++i) {
      const LintRule& rule = rules[i];
      text += i == 0 ? "\n" : ",\n";
      // The level given here is the rule's built-in severity, not the one the settings may have
      // put in its place; each result carries the severity in force.
      text += "            {\"id\": " + json_string(rule.name) +
              ", \"shortDescription\": {\"text\": " + json_string(rule.summary) +
              "}, \"defaultConfiguration\": {\"level\": \"" + severity_name(rule.severity) +
              "\"}, \"help\": {\"text\": " + json_string(rule.rationale) + "}}";
    }
    text += "\n          ]\n        }\n      },\n      \"results\": [";
    write_text(findings.out, text);
  }
}

// Writes without asking whether the finding is wanted: callers go through wanted first, or a
// finding of a rule that is off would be written and counted under off.
void report(Findings& findings, Rule rule, Place place, const std::string& message) {
  Severity severity = findings.severity[rule];
  ++findings.counts[static_cast<int>(severity)];
  std::string& text = findings.text;
  text.clear();
  const char* name = rules[rule].name;
  std::string line = std::to_string(place.line);
  switch (findings.run.format) {
    case LintFormat::text:
      text = terminal_text(place.file) + ":" + line + ": " + severity_name(severity) + ": " +
             terminal_text(message) + " [" + name + "]\n";
      break;
    case LintFormat::json:
      // The separator goes before a finding, not after it, because nobody knows at this point
      // whether another will follow. The first gets a line break alone, later ones a comma as
      // well.
      text = std::string(findings.written ? ",\n" : "\n") + "    {\"rule\": \"" + name +
             "\", \"severity\": \"" + severity_name(severity) +
             "\", \"file\": " + json_string(place.file) + ", \"line\": " + line +
             ", \"message\": " + json_string(message) + "}";
      break;
    case LintFormat::sarif:
      // The rule's number doubles as its index in the rules array that write_begin wrote. The file
      // name is escaped as a URI first and quoted as JSON after that.
      text = std::string(findings.written ? ",\n" : "\n") + "        {\"ruleId\": \"" + name +
             "\", \"ruleIndex\": " + std::to_string(rule) + ", \"level\": \"" +
             severity_name(severity) + "\", \"message\": {\"text\": " + json_string(message) +
             "}, \"locations\": [{\"physicalLocation\": {\"artifactLocation\": {\"uri\": " +
             json_string(uri_of(place.file)) + "}, \"region\": {\"startLine\": " + line + "}}}]}";
      break;
  }
  findings.written = true;
  write_text(findings.out, text);
}

void write_end(Findings& findings) {
  if (findings.run.format == LintFormat::json) {
    // After findings the bracket goes on a line of its own; without any it closes the one
    // write_begin left open, giving [].
    std::string text = findings.written ? "\n  ],\n" : "],\n";
    text += "  \"counts\": {\"error\": " + std::to_string(findings.counts[3]) +
            ", \"warning\": " + std::to_string(findings.counts[2]) +
            ", \"note\": " + std::to_string(findings.counts[1]) + "}\n}\n";
    write_text(findings.out, text);
  } else if (findings.run.format == LintFormat::sarif) {
    write_text(findings.out,
               std::string(findings.written ? "\n      ]" : "]") + "\n    }\n  ]\n}\n");
  }
}

// The dictionary with what several rules look up: where each record is, and the tables and
// computed columns by number.
struct Checked {
  const Dictionary& dictionary;
  const LoadPaths& paths;
  std::string columns_listing;                  // empty: no listing, or one that is not this run's
  // Filled by read_listings even when the listing turns out not to fit, so it may be used only
  // while columns_listing is not empty.
  std::vector<std::uint32_t> column_lines;      // the listing line of each column record
  // Filled by lint_dictionary before the first check runs; check_unused and the cycle search both
  // depend on it.
  std::vector<std::pair<TextId, TextId>> uses;  // (column named, computed column)

  std::string_view text(TextId id) const { return dictionary.text(id); }
  Place column_place(std::size_t record) const {
    if (!columns_listing.empty()) {
      return {columns_listing, column_lines[record]};
    }
    return {paths.columns, static_cast<std::uint32_t>(record + 1)};
  }
  Place table_place(std::size_t record) const {
    return {paths.tables, static_cast<std::uint32_t>(record + 1)};
  }
};

// Gives the form shown in messages: type TEXT with length 8 reads "TEXT 8", and an expression
// follows after " = ". An empty length leaves no gap.
std::string definition(const Checked& checked, const Column& column) {
  std::string text(checked.text(column.type));
  if (!checked.text(column.length).empty()) {
    text += " " + std::string(checked.text(column.length));
  }
  if (column.has_expression) {
    text += " = " + std::string(checked.text(column.expression));
  }
  return text;
}

void check_definitions(Findings& findings, const Checked& checked) {
  const std::vector<Column>& columns = checked.dictionary.columns;
  Groups by_name(columns.size(), text_count(checked.dictionary.texts),
                 [&](std::size_t i) { return columns[i].name; });
  // Compares text ids rather than the texts. has_expression is part of the key, so that a column
  // without an expression differs from one whose expression is empty.
  auto key = [](const Column& c) {
    return std::tuple(c.type, c.length, c.has_expression, c.expression);
  };
  std::vector<std::tuple<TextId, TextId, bool, TextId>> seen;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Relies on the records of a name standing in ascending order: the front one is then the first
    // in the file, and the name is handled there once.
    std::span<const std::uint32_t> records = by_name.of(columns[i].name);
    if (records.size() < 2 || records.front() != i) {
      continue;  // one record, or a name already checked at its first
    }
    const Column& first = columns[i];
    // Finds the first record that departs from the first definition; the finding is placed on that
    // record and names the place of the first for comparison.
    auto differs = std::find_if(records.begin(), records.end(), [&](std::uint32_t record) {
      return key(columns[record]) != key(first);
    });
    if (differs == records.end() ||
        !wanted(findings, conflicting_definitions, {checked.text(first.name)})) {
      continue;
    }
    seen.clear();
    for (std::uint32_t record : records) {
      seen.push_back(key(columns[record]));
    }
    // Sorting brings equal definitions together, as std::unique drops only neighbours. Definitions
    // A, B, A become A, A, B and count as 2 kinds in 3 records.
    std::sort(seen.begin(), seen.end());
    std::size_t kinds =
        static_cast<std::size_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
    Place at = checked.column_place(i);
    report(findings, conflicting_definitions, checked.column_place(*differs),
           "column " + std::string(checked.text(first.name)) + " has " + std::to_string(kinds) +
               " different definitions in " + std::to_string(records.size()) +
               " records; this one, " + definition(checked, columns[*differs]) +
               ", differs from the first, " + definition(checked, first) + " at " +
               std::string(at.file) + ":" + std::to_string(at.line));
  }
}

void check_unused(Findings& findings, const Checked& checked) {
  const Dictionary& dictionary = checked.dictionary;
  // One bit for each text of the dictionary, so a use is recorded by the id of the column's name
  // without any search.
  std::vector<bool> used(text_count(dictionary.texts));
  for (const std::vector<ColumnUse>* uses : {&dictionary.forms, &dictionary.reports}) {
    for (const ColumnUse& use : *uses) {
      used[use.column] = true;
    }
  }
  // Only the column named in an expression counts as used. The computed column that names it gains
  // nothing by that and needs a use of its own.
  for (const auto& [named, by] : checked.uses) {
    used[named] = true;
  }
  for (std::size_t i = 0; i < dictionary.columns.size(); ++i) {
    TextId name = dictionary.columns[i].name;
    if (!used[name]) {
      // Set before wanted is asked, so that further records of the same name are passed over
      // whether or not this one was written.
      used[name] = true;  // once a name
      if (wanted(findings, unused_column, {checked.text(name)})) {
        report(findings, unused_column, checked.column_place(i),
               "column " + std::string(checked.text(name)) +
                   " is used by no form, no report and no expression");
      }
    }
  }
}

// The tables by number in the order they first stand, with their first record.
struct Tables {
  // The position in this vector is the table's number, which also indexes first_record and the
  // per-table bits of the checks.
  std::vector<TextId> names;
  std::vector<std::uint32_t> first_record;
  std::vector<std::uint32_t> number_of;  // by text; no_group for a text that is no table
};

// Numbers tables from 0 without gaps, in order of first appearance. Records for tables B, A, B
// give B number 0 with first record 0, and A number 1 with first record 1.
Tables tables_of(const Dictionary& dictionary) {
  Tables tables;
  tables.number_of.assign(text_count(dictionary.texts), no_group);
  for (std::size_t i = 0; i < dictionary.tables.size(); ++i) {
    TextId table = dictionary.tables[i].table;
    if (tables.number_of[table] == no_group) {
      tables.number_of[table] = static_cast<std::uint32_t>(tables.names.size());
      tables.names.push_back(table);
      tables.first_record.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return tables;
}

void check_unique_keys(Findings& findings, const Checked& checked, const Tables& tables) {
  std::vector<bool> keyed(tables.names.size());
  for (const ColumnTable& entry : checked.dictionary.tables) {
    // Only the exact marker U counts here, whereas check_orphans takes any marker that is not
    // empty as a key.
    if (checked.text(entry.key) == "U") {
      keyed[tables.number_of[entry.table]] = true;
    }
  }
  for (std::size_t t = 0; t < tables.names.size(); ++t) {
    std::string_view name = checked.text(tables.names[t]);
    if (!keyed[t] && wanted(findings, no_unique_key, {name})) {
      report(findings, no_unique_key, checked.table_place(tables.first_record[t]),
             "table " + std::string(name) + " has no column marked U");
    }
  }
}

// A table is related to another when they share a column that carries a key marker in at
// least one of them: the edges of the relationship diagram.
void check_orphans(Findings& findings, const Checked& checked, const Tables& tables,
                   const Settings& settings) {
  const Dictionary& dictionary = checked.dictionary;
  std::vector<bool> related(tables.names.size());
  Groups by_column(dictionary.tables.size(), text_count(dictionary.texts),
                   [&](std::size_t i) { return dictionary.tables[i].column; });
  std::vector<std::pair<std::uint32_t, bool>> placed;  // table number, keyed
  // The group starts hold one entry more than there are groups, the last being the end of the last
  // group, hence the + 1 in the bound.
  for (std::size_t column = 0; column + 1 < by_column.starts.size(); ++column) {
    std::span<const std::uint32_t> records = by_column.of(static_cast<std::uint32_t>(column));
    // A column with a single record stands in one table only and can relate it to nothing.
    if (records.size() < 2) {
      continue;
    }
    placed.clear();
    for (std::uint32_t record : records) {
      const ColumnTable& entry = dictionary.tables[record];
      placed.emplace_back(tables.number_of[entry.table], !checked.text(entry.key).empty());
    }
    // Keyed first within a table, so that the first of each table says whether any is.
    std::sort(placed.begin(), placed.end(),
              [](auto a, auto b) { return a.first != b.first ? a.first < b.first : a.second; });
    placed.erase(std::unique(placed.begin(), placed.end(),
                             [](auto a, auto b) { return a.first == b.first; }),
                 placed.end());
    auto keyed = std::count_if(placed.begin(), placed.end(), [](auto p) { return p.second; });
    for (auto [table, key] : placed) {
      // A keyed table is related once any other table holds the column, an unkeyed one only if
      // some other table keys it. With the column keyed in table 0 and plain in tables 1 and 2,
      // all three are related; with it plain in all of them, none is.
      if ((key && placed.size() >= 2) || (!key && keyed >= 1)) {
        related[table] = true;
      }
    }
  }
  for (const Relation& relation : settings.relations) {
    for (const Located* end : {&relation.from, &relation.to}) {
      TextId id = find_text(dictionary.texts, end->text);
      // Names in the settings may be unknown to the dictionary, or known only as something other
      // than a table, such as a column. Both tests are needed before the number can serve as an
      // index.
      if (id != no_text && tables.number_of[id] != no_group) {
        related[tables.number_of[id]] = true;
      }
    }
  }
  for (std::size_t t = 0; t < tables.names.size(); ++t) {
    std::string_view name = checked.text(tables.names[t]);
    if (!related[t] && wanted(findings, orphan_table, {name})) {
      report(findings, orphan_table, checked.table_place(tables.first_record[t]),
             "table " + std::string(name) + " shares no keyed column with another table");
    }
  }
}

// A word that names something other than a column: a number, a variable (.NAME) or a
// function, whose name is followed by '('.
bool names_no_column(std::string_view expression, std::string_view word) {
  // The word must be a view into this very expression, not a copy: its position comes from
  // subtracting the two data pointers.
  std::size_t begin = static_cast<std::size_t>(word.data() - expression.data());
  if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  if (begin > 0 && expression[begin - 1] == '.') {
    return true;
  }
  // Spaces may stand between a function's name and its parenthesis, so in "SUM (PRICE)" the word
  // SUM is taken for a function. A word at the end of the expression has nothing after it and
  // stays a candidate.
  std::size_t next = expression.find_first_not_of(' ', begin + word.size());
  return next != std::string_view::npos && expression[next] == '(';
}

void check_expression_words(Findings& findings, const Checked& checked) {
  const Dictionary& dictionary = checked.dictionary;
  // All names are gathered before any expression is looked at, so an expression may name a column
  // that is listed further down.
  ColumnNames names;
  for (const Column& column : dictionary.columns) {
    add_column_name(names, checked.text(column.name));
  }
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < dictionary.columns.size(); ++i) {
    const Column& column = dictionary.columns[i];
    if (!column.has_expression) {
      continue;
    }
    std::string_view expression = checked.text(column.expression);
    unknown.clear();
    for_each_word(expression, [&](std::string_view word) {
      if (names_no_column(expression, word)) {
        return;
      }
      bool known = false;
      for_each_column_named(names, word, [&](std::string_view) { known = true; });
      // A word is kept once for each expression, whatever its case: with PRCE and Prce in one
      // expression, only the spelling that comes first is reported.
      if (!known && std::none_of(unknown.begin(), unknown.end(), [&](const std::string& seen) {
            return same_folded(seen, word);
          })) {
        unknown.emplace_back(word);
      }
    });
    std::string_view name = checked.text(column.name);
    // Reported for each column record, so a name listed twice with the same bad expression gives
    // two findings, each at its own line.
    for (const std::string& word : unknown) {
      if (wanted(findings, unknown_name, {name, word})) {
        report(findings, unknown_name, checked.column_place(i),
               "the expression of " + std::string(name) + " names " + word +
                   ", which is no column, no function, no variable and no number");
      }
    }
  }
}

// The computed columns by number, in the order they first stand, with the columns each uses.
struct Computed {
  // The position here is the node number of the graph, used by first_record, by the edges and by
  // the cycle search.
  std::vector<TextId> names;
  std::vector<std::uint32_t> first_record;
  std::vector<std::uint32_t> targets;  // edge i goes to computed column targets[i]
  Groups edges;                        // by the computed column that uses
};

Computed computed_of(const Checked& checked) {
  const Dictionary& dictionary = checked.dictionary;
  std::vector<TextId> names;
  std::vector<std::uint32_t> first_record;
  std::vector<std::uint32_t> number_of(text_count(dictionary.texts), no_group);
  for (std::size_t i = 0; i < dictionary.columns.size(); ++i) {
    const Column& column = dictionary.columns[i];
    // The first record that has an expression is taken, which may come after a plain record of the
    // same name. Later ones add no second node.
    if (column.has_expression && number_of[column.name] == no_group) {
      number_of[column.name] = static_cast<std::uint32_t>(names.size());
      names.push_back(column.name);
      first_record.push_back(static_cast<std::uint32_t>(i));
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // (user, used)
  for (const auto& [named, by] : checked.uses) {
    // A use of a plain column is left out, since a column without an expression uses nothing and
    // cannot lie on a cycle. The user's own number is taken unchecked: the second of each pair in
    // uses must be a computed column.
    if (number_of[named] != no_group) {
      edges.emplace_back(number_of[by], number_of[named]);
    }
  }
  std::vector<std::uint32_t> targets(edges.size());
  Groups groups(edges.size(), names.size(), [&](std::size_t i) { return edges[i].first; });
  for (std::size_t i = 0; i < groups.items.size(); ++i) {
    // Lays the targets out in the order of the groups, so that the edges of one user lie side by
    // side. For edges (1,0), (0,2), (1,2) the starts are 0, 1, 3: node 0 owns the first target, 2,
    // and node 1 owns the other two, 0 and 2.
    targets[i] = edges[groups.items[i]].second;
  }
  return {std::move(names), std::move(first_record), std::move(targets), std::move(groups)};
}

// The span points into computed.targets, so it holds only as long as computed lives unchanged. A
// column that uses no computed column gives an empty span.
std::span<const std::uint32_t> used_by(const Computed& computed, std::uint32_t user) {
  return {computed.targets.data() + computed.edges.starts[user],
          computed.targets.data() + computed.edges.starts[user + 1]};
}

// The components of the graph that hold a cycle (Tarjan's algorithm, without recursion: a
// chain of a million computed columns must not overflow the stack), each as its members.
template <typename Visit>
void for_each_cyclic_component(const Computed& computed, Visit&& visit) {
  std::size_t count = computed.names.size();
  // no_group in index marks a node not yet visited. low is the smallest visit number known to be
  // reachable from a node within its open component.
  std::vector<std::uint32_t> index(count, no_group), low(count);
  std::vector<bool> on_stack(count);
  std::vector<std::uint32_t> stack, members;
  // Takes the place of the call stack: each frame remembers which edge of its node to look at
  // next.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;  // node, next edge
  std::uint32_t next_index = 0;
  auto enter = [&](std::uint32_t node) {
    index[node] = low[node] = next_index++;
    stack.push_back(node);
    on_stack[node] = true;
    frames.emplace_back(node, 0);
  };
  // One start does not reach every node, so each one still unvisited begins a search of its own.
  for (std::uint32_t root = 0; root < count; ++root) {
    if (index[root] != no_group) {
      continue;
    }
    enter(root);
    while (!frames.empty()) {
      // A copy, not a reference: enter appends to frames and may move its storage. That is why the
      // edge counter is advanced through frames.back() and not through the copy.
      auto [node, edge] = frames.back();
      std::span<const std::uint32_t> next = used_by(computed, node);
      if (edge < next.size()) {
        ++frames.back().second;
        std::uint32_t to = next[edge];
        if (index[to] == no_group) {
          // A nested visit is only a pushed frame. The loop goes on with the new node and comes
          // back to this one when that frame has been popped.
          enter(to);
        } else if (on_stack[to]) {
          // Only nodes still on the stack count. One that has left it belongs to a finished
          // component, from which no path leads back here.
          low[node] = std::min(low[node], index[to]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) {
        // Does what the return from a recursive call would do, handing the child's low value to
        // its parent. For 0 -> 1 -> 0, node 1 gets low 0 from the back edge, so it closes nothing
        // and node 0 later takes both off the stack.
        low[frames.back().first] = std::min(low[frames.back().first], low[node]);
      }
      // Unequal numbers mean that the node reaches an earlier one and belongs to that one's
      // component, which is still open.
      if (low[node] != index[node]) {
        continue;
      }
      members.clear();
      std::uint32_t member;
      do {
        member = stack.back();
        stack.pop_back();
        on_stack[member] = false;
        members.push_back(member);
      } while (member != node);
      // A component of one node is a cycle only if the node uses itself, as in a column whose
      // expression names that same column.
      bool self = std::find(next.begin(), next.end(), node) != next.end();
      if (members.size() > 1 || self) {
        // The vector is used again for the next component: a visitor may reorder it but must copy
        // what it wants to keep.
        visit(members);
      }
    }
  }
}

// One cycle among the members of a component, from the first of them in file order.
std::vector<std::uint32_t> cycle_in(const Computed& computed, std::vector<std::uint32_t>& members) {
  // Needed for the binary search below, and it puts the column that stands first in the file at
  // the front, since nodes are numbered in that order.
  std::sort(members.begin(), members.end());
  auto member = [&](std::uint32_t node) {
    return std::binary_search(members.begin(), members.end(), node);
  };
  std::vector<std::uint32_t> path = {members.front()};
  while (true) {
    std::span<const std::uint32_t> next = used_by(computed, path.back());
    // The result is read without a test for the end. That holds because every member of a cyclic
    // component has an edge to a member, itself if it is alone.
    std::uint32_t to = *std::find_if(next.begin(), next.end(), member);
    auto seen = std::find(path.begin(), path.end(), to);
    if (seen != path.end()) {
      // Drops the way that led into the cycle. With 0 -> 1 -> 2 -> 1 the path 0, 1, 2 meets 1
      // again and becomes 1, 2, then 1 is added to show the cycle closed. The walk ends because
      // there are finitely many members to add before one repeats.
      path.erase(path.begin(), seen);
      path.push_back(to);
      return path;
    }
    path.push_back(to);
  }
}

void check_cycles(Findings& findings, const Checked& checked) {
  Computed computed = computed_of(checked);
  std::vector<std::vector<std::uint32_t>> cycles;
  for_each_cyclic_component(computed, [&](std::vector<std::uint32_t>& members) {
    cycles.push_back(cycle_in(computed, members));
  });
  // The search finishes a component before those that depend on it, which is not file order. No
  // node is in two components, so the first records differ and the order is fixed.
  std::sort(cycles.begin(), cycles.end(), [&](const auto& a, const auto& b) {
    return computed.first_record[a.front()] < computed.first_record[b.front()];
  });
  for (const std::vector<std::uint32_t>& cycle : cycles) {
    std::string named;
    bool ignored = false;
    for (std::uint32_t node : cycle) {
      std::string_view name = checked.text(computed.names[node]);
      named += (named.empty() ? "" : " -> ") + std::string(name);
      // Ignoring any column on the shown cycle silences it whole. The text still grows after that,
      // but is then not used.
      ignored = ignored || !wanted(findings, dependency_cycle, {name});
    }
    if (!ignored) {
      report(findings, dependency_cycle, checked.column_place(computed.first_record[cycle.front()]),
             "computed columns use each other: " + named);
    }
  }
}

// What the listings show, found while they are read and reported in the rules' order.
struct ListingFindings {
  std::vector<std::pair<std::string, std::uint32_t>> cut;  // file, line
  struct Dangling {
    std::string file;
    std::uint32_t line;
    // Points at a string literal in read_listings, so it needs no owner; the other texts are
    // copies because the scan hands out views.
    const char* kind;
    std::string owner, column;  // UTF-8
  };
  std::vector<Dangling> dangling;
};

std::string listing_path(const std::string& directory, const char* name) {
  return directory.empty() || directory == "." ? name
                                               : (std::filesystem::path(directory) / name).string();
}

void read_listings(Checked& checked, const ListingPlace& place, ListingFindings& found) {
  std::string columns_listing = listing_path(place.directory, default_column_listing);
  auto cut_in = [&](const std::string& file) {
    // The file name is captured by value, because the callback is used after cut_in has returned.
    return [&found, file](std::uint32_t line) { found.cut.emplace_back(file, line); };
  };
  bool found_listing =
      scan_column_listing(columns_listing, checked.column_lines, cut_in(columns_listing));
  // Without a listing the run goes on and places columns by load record, unless the caller said
  // that the listing must be there.
  if (!found_listing && place.required) {
    fail_with_errno(status_bad_input, columns_listing, ENOENT);
  }
  // A listing that is not the one the load files were made from places no column.
  if (found_listing && checked.column_lines.size() == checked.dictionary.columns.size()) {
    checked.columns_listing = columns_listing;
  }
  const Dictionary& dictionary = checked.dictionary;
  // Finding a text in the dictionary is not enough, as tables and expressions have ids there too;
  // this tells which ids name columns.
  std::vector<bool> is_column(text_count(dictionary.texts));
  for (const Column& column : dictionary.columns) {
    is_column[column.name] = true;
  }
  for (auto [listing, kind_of_owner] :
       {std::pair(form_listing, "form"), std::pair(report_listing, "report")}) {
    // A lambda cannot capture a structured binding in every compiler the project builds with.
    const char* kind = kind_of_owner;
    std::string path = listing_path(place.directory, listing);
    scan_selection_listing(
        path,
        [&](std::uint32_t line, std::string_view owner, std::string_view column) {
          std::string utf8 = utf8_of(column);
          TextId id = find_text(dictionary.texts, utf8);
          // Empty cells, the title "Column" and ruled lines of dashes belong to the listing's
          // layout and name no column. Worked out before the text is moved into the finding.
          bool heading =
              utf8.empty() || utf8 == "Column" || utf8.find_first_not_of('-') == std::string::npos;
          if ((id == no_text || !is_column[id]) && !heading) {
            found.dangling.push_back({path, line, kind, utf8_of(owner), std::move(utf8)});
          }
        },
        cut_in(path));
  }
}

void report_listings(Findings& findings, const ListingFindings& found) {
  for (const ListingFindings::Dangling& use : found.dangling) {
    if (wanted(findings, dangling_usage, {use.owner, use.column})) {
      report(findings, dangling_usage, {use.file, use.line},
             std::string(use.kind) + " " + use.owner + " names " + use.column +
                 ", which is no column of the column listing: kelvor left the line out of the "
                 "load file");
    }
  }
  for (const auto& [file, line] : found.cut) {
    // A cut line names no object, so no ignore entry can match it: only the rule's severity turns
    // it off.
    if (wanted(findings, cut_line, {})) {
      report(findings, cut_line, {file, line},
             "a line longer than 76 characters: kelvor read the rest as a line of its own");
    }
  }
}

Findings findings_for(const Settings& settings, const LintRun& run, TextWriter& out) {
  Findings findings{run, out, {}, {}, {}, false, {}};
  // Built-in severities come first, so that the settings change only the rules they mention.
  for (std::size_t i = 0; i < rule_count; ++i) {
    findings.severity[i] = rules[i].severity;
  }
  for (const auto& [name, severity] : settings.rule_severities) {
    if (std::optional<Rule> rule = rule_named(name)) {
      findings.severity[*rule] = severity.first;
    }
  }
  for (const LintIgnore& ignore : settings.ignored) {
    // Stays empty when the entry gives no rule, which makes it hold for all of them. A misspelt
    // rule would end up the same way, which is why check_lint_settings must have run before.
    std::optional<Rule> rule;
    if (!ignore.rule.text.empty()) {
      rule = rule_named(ignore.rule.text);
    }
    findings.ignored.emplace_back(rule, folded(ignore.name.text));
  }
  return findings;
}

}  // namespace

std::span<const LintRule> lint_rules() {
  return rules;
}

const char* severity_name(Severity severity) {
  // The order must follow the values of Severity. The counts written by write_end and the sum at
  // the end of lint_dictionary rely on the same numbering, from off at 0 to error at 3.
  constexpr const char* names[] = {"off", "note", "warning", "error"};
  return names[static_cast<int>(severity)];
}

std::optional<Severity> severity_named(std::string_view name) {
  for (Severity severity : {Severity::off, Severity::note, Severity::warning, Severity::error}) {
    if (name == severity_name(severity)) {
      return severity;
    }
  }
  return std::nullopt;
}

// Throws at the first rule name that does not exist, giving the settings file and line. An ignore
// entry without a rule is allowed.
void check_lint_settings(const Settings& settings) {
  auto check = [&](const std::string& name, long long line) {
    if (!rule_named(name)) {
      throw Failure{status_bad_input,
                    settings.path + ":" + std::to_string(line) + ": no such lint rule: " + name};
    }
  };
  for (const auto& [name, severity] : settings.rule_severities) {
    check(name, severity.second);
  }
  for (const LintIgnore& ignore : settings.ignored) {
    if (!ignore.rule.text.empty()) {
      check(ignore.rule.text, ignore.rule.line);
    }
  }
}

bool lint_dictionary(const Dictionary& dictionary, const LoadPaths& paths, const Settings& settings,
                     const LintRun& run, TextWriter& out) {
  check_lint_settings(settings);
  Checked checked{dictionary, paths, {}, {}, {}};
  ListingFindings listed;
  // Comes before write_begin, so that a required listing that is missing is noticed before any
  // output, and before the checks, which ask column_place for lines.
  read_listings(checked, run.listings, listed);
  checked.uses = expression_uses_of(dictionary);
  Findings findings = findings_for(settings, run, out);
  write_begin(findings);
  check_definitions(findings, checked);
  check_unused(findings, checked);
  {
    Tables tables = tables_of(dictionary);
    check_unique_keys(findings, checked, tables);
    check_orphans(findings, checked, tables, settings);
  }
  check_expression_words(findings, checked);
  check_cycles(findings, checked);
  report_listings(findings, listed);
  write_end(findings);
  long long failing = 0;
  // Adds up the counts from fail_on upwards. With fail_on at warning, 3 notes alone give 0 and the
  // result is false; a single warning or error makes it true.
  for (int s = static_cast<int>(run.fail_on); s <= static_cast<int>(Severity::error); ++s) {
    failing += findings.counts[s];
  }
  return failing > 0;
}
