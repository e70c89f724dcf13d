// The dictionary as one Markdown document (GitHub-flavoured, for its tables): a summary of the
// counts, an index, each table with its columns, each column with where it is used, each form
// and report with its columns, and the computed columns with their expressions.
#pragma once

#include <string>
#include <string_view>

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/output_file.h"

// `diagram` is where the document links to the relationship diagram.
void write_markdown(const Dictionary& dictionary, const std::string& diagram, TextWriter& out);

// Text that renders as itself: the characters Markdown gives a meaning to escaped with a
// backslash, control characters and blanks at either end as character references.
std::string markdown_text(std::string_view text);
// The same, appended to `line`.
void add_markdown_text(std::string& line, std::string_view text);

// The anchor a heading gets where headings are linked to (GitHub's rule): letters, digits,
// '-' and '_' kept, A-Z in small letters, blanks as '-', everything else left out.
std::string heading_anchor(std::string_view heading);
