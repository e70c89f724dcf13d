// kelvor-dict.yml read into the settings, every mistake named by its line, and the names it
// gives checked against a dictionary.
#include "kelvor_dict/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/failure.h"
#include "testing/run_program.h"

namespace {

// Each test writes a small YAML text into a directory of its own and reads it back through the
// real file path. Good texts are compared part by part with the lines they stand on; bad ones by
// the whole message, so both the wording and the line are fixed. The last test loads the sample
// dictionary and runs the name check on settings that read without fault.
Settings read_text(const RunDir& dir, const std::string& text) {
  put_file(dir, "kelvor-dict.yml", text);
  return read_settings(dir.path + "/kelvor-dict.yml");
}

// The message of the failure reading the text, without the file's directory.
std::string failure_of(const std::string& text) {
  // A new directory for each text, so no file of an earlier case is left in it.
  RunDir dir;
  try {
    read_text(dir, text);
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status, status_bad_input);
    // Cuts the directory and the slash after it, leaving a message that starts with the file's
    // name and can be compared as a constant.
    return failure.message.substr(dir.path.size() + 1);
  }
  // Equal to no expected message, so a text that is wrongly accepted shows up as a mismatch.
  return "no failure";
}

TEST(Settings, EveryPartRead) {
  RunDir dir;
  Settings settings = read_text(dir,
                                "# the sample's descriptions\n"
                                "tables:\n"
                                "  CUSTOMER: The people who buy from us.\n"
                                "columns:\n"
                                "  CUSTID: A customer's number.\n"
                                "  \"<b>&\": \"Quoted </script>\"\n"
                                "forms:\n"
                                "  CUSTFORM: Entering customers.\n"
                                "reports:\n"
                                "  INVOICE: The monthly invoice.\n"
                                "relations:\n"
                                "  - from: ORDERS\n"
                                "    to: PRODUCT\n"
                                "    columns: [PRODID]\n"
                                "    description: Each order line names a product.\n"
                                "  - {from: EMPLOYEE, to: ORDERS}\n"
                                "lint:\n"
                                "  rules:\n"
                                "    unused-column: off\n"
                                "    orphan-table: error\n"
                                "  ignore:\n"
                                "    - name: NOTES\n"
                                "    - rule: unknown-name\n"
                                "      name: TOTAL\n");
  EXPECT_EQ(settings.path, dir.path + "/kelvor-dict.yml");
  ASSERT_EQ(settings.tables.size(), 1u);
  EXPECT_EQ(settings.tables["CUSTOMER"].text, "The people who buy from us.");
  EXPECT_EQ(settings.tables["CUSTOMER"].line, 3);
  EXPECT_EQ(settings.columns["<b>&"].text, "Quoted </script>");
  EXPECT_EQ(settings.columns["<b>&"].line, 6);
  EXPECT_EQ(settings.forms["CUSTFORM"].text, "Entering customers.");
  EXPECT_EQ(settings.reports["INVOICE"].line, 10);
  ASSERT_EQ(settings.relations.size(), 2u);
  EXPECT_EQ(settings.relations[0].from.text, "ORDERS");
  EXPECT_EQ(settings.relations[0].to.line, 13);
  ASSERT_EQ(settings.relations[0].columns.size(), 1u);
  EXPECT_EQ(settings.relations[0].columns[0].text, "PRODID");
  EXPECT_EQ(settings.relations[0].description, "Each order line names a product.");
  EXPECT_EQ(settings.relations[0].line, 12);
  EXPECT_EQ(settings.relations[1].from.text, "EMPLOYEE");
  // The relation in braces gives only its two ends; the optional parts stay empty.
  EXPECT_TRUE(settings.relations[1].columns.empty());
  // The LL matters: the stored line is a long long, and make_pair takes its types from its
  // arguments.
  EXPECT_EQ(settings.rule_severities["unused-column"], std::make_pair(Severity::off, 19LL));
  EXPECT_EQ(settings.rule_severities["orphan-table"], std::make_pair(Severity::error, 20LL));
  ASSERT_EQ(settings.ignored.size(), 2u);
  // An entry without a rule, which lint takes as every rule.
  EXPECT_EQ(settings.ignored[0].rule.text, "");
  EXPECT_EQ(settings.ignored[0].name.text, "NOTES");
  EXPECT_EQ(settings.ignored[1].rule.text, "unknown-name");
  EXPECT_EQ(settings.ignored[1].name.line, 24);
}

TEST(Settings, NoFileOrAnEmptyOneIsNoSettings) {
  RunDir dir;
  // Nothing has been written to the directory yet, so this reads a file that does not exist.
  Settings none = read_settings(dir.path + "/kelvor-dict.yml");
  EXPECT_EQ(none.path, "");
  EXPECT_TRUE(none.tables.empty());
  // A comment alone is a valid file with no content, and takes a different way out of
  // read_settings than the missing file does.
  Settings empty = read_text(dir, "# nothing yet\n");
  EXPECT_TRUE(empty.tables.empty() && empty.relations.empty() && empty.ignored.empty());
}

TEST(Settings, MistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"tables:\n  A: x\ntabels:\n  B: y\n", "kelvor-dict.yml:3: unknown key in the file: tabels"},
      {"tables: [A, B]\n", "kelvor-dict.yml:1: tables: must map names to descriptions"},
      {"tables:\n  A:\n    - x\n", "kelvor-dict.yml:3: the description of A must be a text"},
      {"columns:\n  A: x\n  A: y\n", "kelvor-dict.yml:3: columns: A is described twice"},
      {"relations:\n  - from: A\n    too: B\n",
       "kelvor-dict.yml:3: unknown key in a relation: too"},
      {"relations:\n  - from: A\n", "kelvor-dict.yml:2: a relation needs \"to\""},
      {"relations:\n  from: A\n", "kelvor-dict.yml:2: relations: must be a list"},
      {"lint:\n  rules:\n    unused-column: loud\n",
       "kelvor-dict.yml:3: not a severity (off, note, warning or error): loud"},
      {"lint:\n  ignore:\n    - rule: x\n", "kelvor-dict.yml:3: an ignore needs \"name\""},
      {"lint:\n  skip: []\n", "kelvor-dict.yml:2: unknown key in lint: skip"},
      {"tables:\n  A: [x\n", "kelvor-dict.yml:3: end of sequence flow not found"},
      {"- a list\n", "kelvor-dict.yml:1: the file must be a mapping"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_of(c.text), c.message) << c.text;
  }
}

TEST(Settings, NamesCheckedAgainstTheDictionary) {
  RunDir dir;
  for (const auto& [name, bytes] : sample_outputs()) {
    put_file(dir, name, bytes);
  }
  // Loaded once for all the cases, since the check takes it as const.
  Dictionary dictionary = load_dictionary(paths_in(dir.path, {}));
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"tables:\n  CUSTOMER: x\ncolumns:\n  CUSTID: y\nforms:\n  CUSTFORM: z\n"
       "reports:\n  INVOICE: w\nrelations:\n  - {from: ORDERS, to: PRODUCT, columns: [PRODID]}\n",
       ""},
      {"tables:\n  CUSTOMER: x\n  CUSTOMR: y\n", "kelvor-dict.yml:3: no such table: CUSTOMR"},
      {"tables:\n  customer: x\n", "kelvor-dict.yml:2: no such table: customer"},
      {"columns:\n  CUSTOMER: x\n", "kelvor-dict.yml:2: no such column: CUSTOMER"},
      {"forms:\n\n  INVOICE: x\n", "kelvor-dict.yml:3: no such form: INVOICE"},
      {"reports:\n  CUSTFORM: x\n", "kelvor-dict.yml:2: no such report: CUSTFORM"},
      {"relations:\n  - from: ORDERS\n    to: PRODUCTS\n",
       "kelvor-dict.yml:3: no such table: PRODUCTS"},
      {"relations:\n  - from: ORDERS\n    to: PRODUCT\n    columns: [PRODID, PROD]\n",
       "kelvor-dict.yml:4: no such column: PROD"},
  };
  for (const Case& c : cases) {
    Settings settings = read_text(dir, c.text);
    // Replaced after the reading, because the check puts this path in front of its message; the
    // directory's name would differ from run to run.
    settings.path = "kelvor-dict.yml";
    // Stays empty when nothing is thrown, which is what the first case expects.
    std::string message;
    try {
      check_settings(settings, dictionary);
    } catch (const Failure& failure) {
      message = failure.message;
    }
    EXPECT_EQ(message, c.message) << c.text;
  }
}

}  // namespace
