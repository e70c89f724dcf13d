// The relationship diagram as a Graphviz graph: one node per table, one edge per pair of
// tables that share a column carrying a key marker in at least one of them, labelled with the
// columns they share so. A dictionary of more tables or lines than Graphviz lays out in a few
// seconds, or with a column so common that it joins no tables (neighbourhood.h), gets the
// tables with the most neighbours and lines between them, and a node saying what is left out.
#pragma once

#include <string>
#include <string_view>

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/output_file.h"

constexpr std::size_t whole_diagram_tables = 200;
constexpr std::size_t whole_diagram_lines = 400;

void write_dot(const Dictionary& dictionary, TextWriter& out);

// Text for a quoted Graphviz label that shows as itself: '"' and '\' escaped with a
// backslash, '&' as a character reference and control characters as the characters
// U+2400-U+241F (U+2421 for DEL) that stand for them.
std::string dot_label(std::string_view text);
