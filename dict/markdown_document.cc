// Headings are planned before anything is written, so that the index at the top can link to
// the anchors of the sections below it, duplicates numbered as the renderer numbers them.
#include "dict/markdown_document.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace {

// The characters markdown_text puts a backslash before. The bar is among them because a bare one
// would end a table cell early.
constexpr std::string_view escaped_punctuation = "\\`*_[]<>&|~#!";

// The byte as a hexadecimal character reference, without a leading zero: a tab gives &#x9; and
// byte 0x7F gives &#x7F;.
std::string reference(unsigned char c) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string text = "&#x";
  if (c >= 16) {
    text += hex[c >> 4];
  }
  return text + hex[c & 15] + ";";
}

// Anchors of the headings, numbered like the renderer when two headings give the same one.
struct Anchors {
  // How many headings have given each anchor so far, keyed by the anchor before a number is added.
  std::unordered_map<std::string, int> used;

  // The first heading with an anchor gets it bare and later ones get -1, -2 and so on: columns Qty
  // and QTY become column-qty and column-qty-1. The result depends on the calls made before, so
  // headings must be added in the order they are written.
  std::string add(std::string_view heading) {
    std::string anchor = heading_anchor(heading);
    int& count = used[anchor];
    std::string unique = count == 0 ? anchor : anchor + "-" + std::to_string(count);
    ++count;
    return unique;
  }
};

// Stands for a name that was not found; Groups leaves such records out. In Names::last_number it
// means that nothing has been added yet.
constexpr std::uint32_t no_name = UINT32_MAX;

// Names numbered in the order they first stand; a run of records with the same name is
// looked up once.
struct Names {
  // These are views, as are the map's keys and last, so the text passed to add must outlive this
  // object.
  std::vector<std::string_view> names;
  // Runs parallel to names, but stays empty until name_sections fills it; link_to must not be used
  // before that.
  std::vector<std::string> anchors;
  std::unordered_map<std::string_view, std::uint32_t> numbers;
  std::string_view last;
  std::uint32_t last_number = no_name;

  std::uint32_t add(std::string_view name) {
    // The test of last_number is needed because last starts out empty and would otherwise match an
    // empty name before any was added.
    if (last_number != no_name && name == last) {
      return last_number;
    }
    // The number offered is the position the name will take in names, so a number serves as an
    // index into both names and anchors. A name already known keeps its old number.
    auto [found, added] = numbers.try_emplace(name, static_cast<std::uint32_t>(names.size()));
    if (added) {
      names.push_back(name);
    }
    last = name;
    return last_number = found->second;
  }
  // Adds nothing and leaves last as it is, so the text asked for need not outlive the call.
  std::uint32_t find(std::string_view name) {
    if (last_number != no_name && name == last) {
      return last_number;
    }
    auto found = numbers.find(name);
    return found == numbers.end() ? no_name : found->second;
  }
};

// Records gathered by a number of theirs (a table, a column, a form), each group in file
// order: group g is items[starts[g], starts[g + 1]).
struct Groups {
  std::vector<std::uint32_t> starts, items;

  // A counting sort that keeps record order within a group. With group_of {1, 0, no_name, 1} and
  // two groups, the counts {0, 1, 2} add up to starts {0, 1, 3}, and items becomes {1, 0, 3}:
  // group 0 holds record 1, group 1 holds records 0 and 3.
  Groups(const std::vector<std::uint32_t>& group_of, std::size_t groups) : starts(groups + 1) {
    for (std::uint32_t group : group_of) {
      if (group != no_name) {
        // Counted one place further on, so that after the running sum starts[g] is the number of
        // items in the groups before g.
        ++starts[group + 1];
      }
    }
    for (std::size_t g = 0; g < groups; ++g) {
      starts[g + 1] += starts[g];
    }
    items.resize(starts[groups]);
    // The next free place in each group. It is a copy, since starts must still mark the group
    // limits afterwards.
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < group_of.size(); ++i) {
      if (group_of[i] != no_name) {
        items[next[group_of[i]]++] = static_cast<std::uint32_t>(i);
      }
    }
  }
  // The group must be a real number, not no_name. A group without records gives an empty span, and
  // the span is valid only as long as this object.
  std::span<const std::uint32_t> of(std::uint32_t group) const {
    return {items.data() + starts[group], items.data() + starts[group + 1]};
  }
};

// The uses of columns by the forms or the reports.
struct Owners {
  Names names;
  // Both are indexed like the list of uses they were planned from. A column may be no_name here,
  // an owner can't be, since its name is added when it is met.
  std::vector<std::uint32_t> owner_of, column_of;  // by record
};

// All numbers and anchors the writing functions need. The names in it are views of the
// dictionary's text, so the dictionary must stay unchanged while the plan is in use.
struct Plan {
  Anchors anchors;
  Names tables, columns;
  Owners forms, reports;
  std::vector<std::uint32_t> column_of_table_record, table_of_table_record;
  std::vector<std::uint32_t> column_of_column_record;
  std::vector<std::uint32_t> computed_user_of;    // by use: the computed column's record
  std::vector<std::uint32_t> computed_column_of;  // by use: the number of the column it names
  std::string computed_anchor;
};

// The anchor is made from the plain name, not the escaped one. The kind must be the word the
// section's heading is written with, and each Names may be passed only once, or its anchors would
// no longer line up with its names.
void name_sections(Plan& plan, Names& names, const char* kind) {
  names.anchors.reserve(names.names.size());
  for (std::string_view name : names.names) {
    names.anchors.push_back(plan.anchors.add(std::string(kind) + " " + std::string(name)));
  }
}

// Columns are only looked up here, so plan.columns must be complete before the call.
void plan_owners(Plan& plan, const std::vector<ColumnUse>& uses, Owners& owners) {
  owners.owner_of.reserve(uses.size());
  owners.column_of.reserve(uses.size());
  for (const ColumnUse& use : uses) {
    owners.owner_of.push_back(owners.names.add(use.owner));
    owners.column_of.push_back(plan.columns.find(use.column));
  }
}

// Columns are numbered first because table records, forms, reports and expressions all look their
// columns up. After that, the anchors are added in the order in which write_markdown writes the
// headings; a heading added, moved or renamed there must be changed here too.
Plan plan_document(const Dictionary& dictionary) {
  Plan plan;
  for (const Column& column : dictionary.columns) {
    plan.column_of_column_record.push_back(plan.columns.add(column.name));
  }
  for (const ColumnTable& entry : dictionary.tables) {
    plan.table_of_table_record.push_back(plan.tables.add(entry.table));
    plan.column_of_table_record.push_back(plan.columns.find(entry.column));
  }
  plan_owners(plan, dictionary.forms, plan.forms);
  plan_owners(plan, dictionary.reports, plan.reports);
  // Nothing links to these fixed headings, but they count towards the numbering of equal anchors.
  for (const char* heading : {"Data dictionary", "Summary", "Index", "Tables"}) {
    plan.anchors.add(heading);
  }
  name_sections(plan, plan.tables, "Table");
  plan.anchors.add("Columns");
  name_sections(plan, plan.columns, "Column");
  plan.anchors.add("Forms");
  name_sections(plan, plan.forms.names, "Form");
  plan.anchors.add("Reports");
  name_sections(plan, plan.reports.names, "Report");
  plan.computed_anchor = plan.anchors.add("Computed columns");
  // Both vectors grow together, so one use has the same index in each, and both hold column
  // numbers. A use whose named column has no number is left out later by Groups.
  for (auto& [column, used_by] : expression_uses_of(dictionary)) {
    plan.computed_column_of.push_back(plan.columns.find(column));
    plan.computed_user_of.push_back(plan.columns.find(used_by));
  }
  return plan;
}

// A file name as a link's destination: every byte but letters, digits and "-._~/" as %XX.
std::string link_destination(std::string_view name) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string destination;
  // Works byte by byte, so a character of several bytes becomes several codes. The slash stays, to
  // keep a path a path: img/my map.svg becomes img/my%20map.svg.
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') ||
        std::string_view("-._~/").find(c) != std::string_view::npos) {
      destination += c;
    } else {
      destination += {'%', hex[byte >> 4], hex[byte & 15]};
    }
  }
  return destination;
}

// Only the name is escaped. An anchor from heading_anchor holds no bracket or space that could end
// the link.
std::string link(std::string_view name, const std::string& anchor) {
  return "[" + markdown_text(name) + "](#" + anchor + ")";
}

// The number must come from these same names; no_name is not checked for, which is why column_link
// tests it first.
std::string link_to(const Names& names, std::uint32_t number) {
  return link(names.names[number], names.anchors[number]);
}

// A link to the column's section, or the name alone when the column is not in the listing.
std::string column_link(const Plan& plan, std::uint32_t number, std::string_view name) {
  return number == no_name ? markdown_text(name) : link_to(plan.columns, number);
}

std::string cell(std::string_view text) {
  return text.empty() ? " " : markdown_text(text);
}

// The separator starts as a space and turns into a comma after the first link. Without names the
// line reads, for example, "- Forms: none".
std::string index_line(const char* label, const Names& names) {
  std::string line = std::string("- ") + label + ":";
  const char* separator = " ";
  for (std::uint32_t number = 0; number < names.names.size(); ++number) {
    line += separator + link_to(names, number);
    separator = ", ";
  }
  return line + (names.names.empty() ? " none\n" : "\n");
}

void write_head(const Dictionary& dictionary, const Plan& plan, const std::string& diagram,
                TextWriter& out) {
  std::size_t computed = 0;
  for (const Column& column : dictionary.columns) {
    // This counts records, while the other totals count different names: a column listed twice
    // with an expression adds two here but one to Columns.
    computed += column.has_expression ? 1 : 0;
  }
  write_text(out, "# Data dictionary\n\nThe relationship diagram: [" + markdown_text(diagram) +
                      "](" + link_destination(diagram) + ").\n\n## Summary\n\n");
  write_text(out, "| Columns | Computed columns | Tables | Forms | Reports |\n");
  write_text(out, "|--:|--:|--:|--:|--:|\n");
  write_text(out, "| " + std::to_string(plan.columns.names.size()) + " | " +
                      std::to_string(computed) + " | " + std::to_string(plan.tables.names.size()) +
                      " | " + std::to_string(plan.forms.names.names.size()) + " | " +
                      std::to_string(plan.reports.names.names.size()) + " |\n\n");
  write_text(out, "## Index\n\n");
  write_text(out, index_line("Tables", plan.tables));
  write_text(out, index_line("Columns", plan.columns));
  write_text(out, index_line("Forms", plan.forms.names));
  write_text(out, index_line("Reports", plan.reports.names));
  write_text(out, "- [Computed columns](#" + plan.computed_anchor + ")\n\n");
}

void write_tables(const Dictionary& dictionary, const Plan& plan,
                  const std::vector<std::uint32_t>& first_record, TextWriter& out) {
  Groups by_table(plan.table_of_table_record, plan.tables.names.size());
  write_text(out, "## Tables\n");
  for (std::uint32_t table = 0; table < plan.tables.names.size(); ++table) {
    write_text(out, "\n### Table " + markdown_text(plan.tables.names[table]) + "\n\n");
    write_text(out, "| Column | Type | Length | Key | Expression |\n|---|---|--:|---|---|\n");
    for (std::uint32_t record : by_table.of(table)) {
      const ColumnTable& entry = dictionary.tables[record];
      std::uint32_t number = plan.column_of_table_record[record];
      // Null when the table names a column that is not in the listing; the row is still written,
      // with the type, length and expression blank. A column listed more than once is described by
      // its first record.
      const Column* column =
          number == no_name ? nullptr : &dictionary.columns[first_record[number]];
      write_text(out, "| " + column_link(plan, number, entry.column) + " | " +
                          cell(column ? column->type : "") + " | " +
                          cell(column ? column->length : "") + " | " + cell(entry.key) + " | " +
                          cell(column ? column->expression : "") + " |\n");
    }
  }
  write_text(out, "\n");
}

// by_column must be grouped from this owner's column_of, since its items are used as indexes into
// owner_of. The list brings its own leading space, so callers write the label up to the colon.
std::string owner_list(const Owners& owners, const Groups& by_column, std::uint32_t column) {
  std::string list;
  for (std::uint32_t record : by_column.of(column)) {
    list += (list.empty() ? " " : ", ") + link_to(owners.names, owners.owner_of[record]);
  }
  return list.empty() ? " none" : list;
}

// What the column sections are written from, gathered by column.
struct ColumnFacts {
  // All are grouped by column number, but their items index different lists: the dictionary's
  // columns, tables, forms and reports, and for computed the plan's computed_user_of.
  // write_markdown fills them by position, so their order matters.
  Groups records, tables, forms, reports, computed;
};

void write_column(const Dictionary& dictionary, const Plan& plan, const ColumnFacts& facts,
                  std::uint32_t number, TextWriter& out) {
  write_text(out, "\n### Column " + markdown_text(plan.columns.names[number]) + "\n\n");
  // A column listed several times has one section with a line for each of its records.
  for (std::uint32_t record : facts.records.of(number)) {
    const Column& column = dictionary.columns[record];
    std::string line = "- Type " + cell(column.type);
    line += column.length.empty() ? ", no length" : ", length " + markdown_text(column.length);
    // The flag decides whether the column counts as computed, not whether the expression has text.
    if (column.has_expression) {
      line += ", computed as " + markdown_text(column.expression);
    }
    write_text(out, line + "\n");
  }
  std::string tables;
  for (std::uint32_t record : facts.tables.of(number)) {
    const ColumnTable& entry = dictionary.tables[record];
    tables += (tables.empty() ? " " : ", ") +
              link_to(plan.tables, plan.table_of_table_record[record]) +
              (entry.key.empty() ? "" : " (" + markdown_text(entry.key) + ")");
  }
  write_text(out, "- Tables:" + (tables.empty() ? std::string(" none") : tables) + "\n");
  write_text(out, "- Forms:" + owner_list(plan.forms, facts.forms, number) + "\n");
  write_text(out, "- Reports:" + owner_list(plan.reports, facts.reports, number) + "\n");
  std::string users;
  for (std::uint32_t use : facts.computed.of(number)) {
    users += (users.empty() ? " " : ", ") + link_to(plan.columns, plan.computed_user_of[use]);
  }
  write_text(out, "- Used in the expressions of:" + (users.empty() ? " none" : users) + "\n");
}

void write_columns(const Dictionary& dictionary, const Plan& plan, const ColumnFacts& facts,
                   TextWriter& out) {
  write_text(out, "## Columns\n");
  // Sections must follow the numbers, because name_sections gave out the anchors in that order.
  for (std::uint32_t number = 0; number < plan.columns.names.size(); ++number) {
    write_column(dictionary, plan, facts, number, out);
  }
  write_text(out, "\n");
}

// The uses must be the same list the owners were planned from, since record numbers index both.
// Heading and kind must match the words used in plan_document, or the links would miss the
// sections.
void write_owners(const char* heading, const char* kind, const std::vector<ColumnUse>& uses,
                  const Plan& plan, const Owners& owners, TextWriter& out) {
  Groups by_owner(owners.owner_of, owners.names.names.size());
  write_text(out, std::string("## ") + heading + "\n");
  for (std::uint32_t owner = 0; owner < owners.names.names.size(); ++owner) {
    std::string line = std::string("\n### ") + kind + " " +
                       markdown_text(owners.names.names[owner]) + "\n\nColumns:";
    const char* separator = " ";
    for (std::uint32_t record : by_owner.of(owner)) {
      line += separator + column_link(plan, owners.column_of[record], uses[record].column);
      separator = ", ";
    }
    write_text(out, line + "\n");
  }
  write_text(out, "\n");
}

void write_computed(const Dictionary& dictionary, const Plan& plan, TextWriter& out) {
  write_text(out, "## Computed columns\n\n| Column | Expression |\n|---|---|\n");
  // Goes by record in listing order, so a column with two computed records gets two rows that link
  // to the same section.
  for (std::size_t record = 0; record < dictionary.columns.size(); ++record) {
    const Column& column = dictionary.columns[record];
    if (column.has_expression) {
      write_text(out, "| " + link_to(plan.columns, plan.column_of_column_record[record]) + " | " +
                          cell(column.expression) + " |\n");
    }
  }
}

}  // namespace

// Makes the text show as it stands, on one line: " a|b" becomes "&#x20;a\|b". Bytes from 0x80 up
// are copied unchanged.
std::string markdown_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A line break in the text would end the heading or table row it stands in, and spaces at
    // either end would be trimmed when rendered; both are written as references. Spaces inside the
    // text stay as they are.
    if (c < 0x20 || c == 0x7F || (c == ' ' && (i == 0 || i + 1 == text.size()))) {
      escaped += reference(c);
    } else {
      if (escaped_punctuation.find(static_cast<char>(c)) != std::string_view::npos) {
        escaped += '\\';
      }
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

// Capitals A-Z become small, spaces become hyphens, and other ASCII punctuation and control
// characters are dropped without closing the gap: "Table A & B" gives table-a--b. Bytes from 0x80
// up are kept, with their letter case unchanged.
std::string heading_anchor(std::string_view heading) {
  std::string anchor;
  for (char c : heading) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') {
      anchor += static_cast<char>(byte - 'A' + 'a');
    } else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
               c == '_' || byte >= 0x80) {
      anchor += c;
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

void write_markdown(const Dictionary& dictionary, const std::string& diagram, TextWriter& out) {
  Plan plan = plan_document(dictionary);
  std::size_t columns = plan.columns.names.size();
  ColumnFacts facts{Groups(plan.column_of_column_record, columns),
                    Groups(plan.column_of_table_record, columns),
                    Groups(plan.forms.column_of, columns), Groups(plan.reports.column_of, columns),
                    Groups(plan.computed_column_of, columns)};
  std::vector<std::uint32_t> first_record(columns);
  for (std::uint32_t number = 0; number < columns; ++number) {
    // The group is never empty, since column numbers are only given out for column records. Groups
    // keep record order, so the front is the earliest.
    first_record[number] = facts.records.of(number).front();
  }
  // The order of these calls must be that of the anchors in plan_document, or repeated headings
  // would be numbered differently from their links.
  write_head(dictionary, plan, diagram, out);
  write_tables(dictionary, plan, first_record, out);
  write_columns(dictionary, plan, facts, out);
  write_owners("Forms", "Form", dictionary.forms, plan, plan.forms, out);
  write_owners("Reports", "Report", dictionary.reports, plan, plan.reports, out);
  write_computed(dictionary, plan, out);
}
