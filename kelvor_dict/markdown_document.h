// The dictionary as one Markdown document (GitHub-flavoured, for its tables): a summary of the
// counts, an index, each table with its columns, each column with where it is used, each form
// and report with its columns, and the computed columns with their expressions; every list
// sorted by name, every heading with an explicit anchor (<a id="t-customer">).
#pragma once

#include <string>
#include <string_view>

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/output_file.h"
#include "kelvor_dict/settings.h"

// `diagram` is where the document links to the relationship diagram; the settings give the
// descriptions shown under the headings.
void write_markdown(const Dictionary& dictionary, const Settings& settings,
                    const std::string& diagram, TextWriter& out);

// The same split into a directory, for a dictionary too big for one file: README.md (the
// summary, the index of tables, forms and reports, the computed columns) and a file for each
// table (its columns, each with where else it is used), form and report: tables/NAME.md,
// forms/NAME.md, reports/NAME.md. Replaced, like the web site, only when complete.
void write_split_markdown(const Dictionary& dictionary, const Settings& settings,
                          const std::string& diagram, const std::string& target);

// Text that renders as itself: the characters Markdown gives a meaning to escaped with a
// backslash, control characters and blanks at either end as character references.
std::string markdown_text(std::string_view text);
// The same, appended to `line`.
void add_markdown_text(std::string& line, std::string_view text);

// The anchor a heading gets where headings are linked to (GitHub's rule): letters, digits,
// '-' and '_' kept, A-Z in small letters, blanks as '-', everything else left out.
std::string heading_anchor(std::string_view heading);
