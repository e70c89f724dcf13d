// kelvor-dict lint: the rules a dictionary is checked by, and the findings written as compilers
// write them ("FILE:LINE: warning: what [rule]"), as JSON or as SARIF 2.1.0 for code-scanning
// services.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/settings.h"

struct TextWriter;

struct LintRule {
  const char* name;
  Severity severity;      // by default
  const char* summary;    // what it finds, in a line
  const char* rationale;  // why that matters; the manual page says the same
};

// Every rule, in the order their findings are written.
std::span<const LintRule> lint_rules();

enum class LintFormat { text, json, sarif };

// Where the listings kelvor read are: columns.dat, forms.sel and reports.sel in `directory`.
// Each that is missing shows nothing, but a missing columns.dat is bad input when `required`
// (a directory the user named).
struct ListingPlace {
  std::string directory;
  bool required = false;
};

struct LintRun {
  LintFormat format = LintFormat::text;
  Severity fail_on = Severity::warning;
  ListingPlace listings;
};

// Fails with "FILE:LINE: no such lint rule: NAME" (status 2) for a rule the settings name
// that lint does not have.
void check_lint_settings(const Settings& settings);

// Runs every rule that the settings leave on and writes what they find. True when something
// at or above run.fail_on was found.
bool lint_dictionary(const Dictionary& dictionary, const LoadPaths& paths, const Settings& settings,
                     const LintRun& run, TextWriter& out);

// The severity by its name (off, note, warning, error), or nothing.
std::optional<Severity> severity_named(std::string_view name);
const char* severity_name(Severity severity);
