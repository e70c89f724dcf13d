// What a user says of the dictionary in kelvor-dict.yml, beside the load files: descriptions of
// tables, columns, forms and reports, relations between tables that no key shows, and how
// `lint` judges the dictionary. The file is optional; without it every part is empty.
//
//   tables:
//     CUSTOMER: The people who buy from us.
//   columns:
//     CUSTID: A customer's number, given by the sales office.
//   forms:
//     CUSTFORM: Entering and changing customers.
//   reports:
//     INVOICE: The monthly invoice.
//   relations:                    # tables related by what no key column shows
//     - from: ORDERS
//       to: PRODUCT
//       columns: [PRODID]         # optional
//       description: Each order line names a product.   # optional
//   lint:
//     rules:
//       unused-column: off        # off, note, warning or error
//       orphan-table: error
//     ignore:
//       - name: NOTES             # every rule, for this name
//       - rule: unknown-name
//         name: TOTAL
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct Dictionary;

// A text of the file with the line it stands on (1-based), for messages that name it.
struct Located {
  std::string text;
  long long line = 0;
};

struct Relation {
  Located from, to;
  std::vector<Located> columns;
  std::string description;
  long long line = 0;
};

enum class Severity { off, note, warning, error };

struct LintIgnore {
  Located rule;  // empty: every rule
  Located name;
};

struct Settings {
  std::string path;  // the file read; empty when there was none
  // By name as the load files hold it, right-trimmed (the key's text as written in the file).
  std::map<std::string, Located> tables, columns, forms, reports;
  std::vector<Relation> relations;
  std::map<std::string, std::pair<Severity, long long>>
      rule_severities;  // rule -> (severity, line)
  std::vector<LintIgnore> ignored;
};

// Reads the file; a file that does not exist gives empty settings. A file that is not YAML, a
// key that is not one of those above, or a value of the wrong kind fails with
// "kelvor-dict.yml:LINE: what" (status 2).
Settings read_settings(const std::string& path);

// Fails with "kelvor-dict.yml:LINE: no such table: NAME" (status 2) for the first name the
// settings give that the dictionary does not hold (tables, columns, forms, reports and the
// relations' tables and columns), names compared exactly. Rule names are checked by lint,
// which knows them. The dictionary must still have its lookup of texts.
void check_settings(const Settings& settings, const Dictionary& dictionary);

// The same for a dictionary that is not held whole: `known(kind, name)` says whether the name
// is one of that kind.
enum class NameKind { table, column, form, report };
void check_settings_names(const Settings& settings,
                          const std::function<bool(NameKind, const std::string&)>& known);
