// Headings are planned before anything is written, so that the index at the top can link to
// the anchors of the sections below it, duplicates numbered as the renderer numbers them.
#include "dict/markdown_document.h"

#include <map>
#include <unordered_map>

namespace {

constexpr std::string_view escaped_punctuation = "\\`*_[]<>&|~#!";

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
  std::unordered_map<std::string, int> used;

  std::string add(std::string_view heading) {
    std::string anchor = heading_anchor(heading);
    int& count = used[anchor];
    std::string unique = count == 0 ? anchor : anchor + "-" + std::to_string(count);
    ++count;
    return unique;
  }
};

// What a section of the document says of one name.
struct Section {
  std::string anchor;
  std::vector<std::size_t> records;  // indexes of the records that belong to it
};

// Sections by name, in the order the names first stand in the records.
struct Sections {
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, Section> by_name;

  Section& add(std::string_view name, std::size_t record) {
    auto [section, added] = by_name.try_emplace(name);
    if (added) {
      names.push_back(name);
    }
    section->second.records.push_back(record);
    return section->second;
  }
};

struct Plan {
  Anchors anchors;
  Sections tables, columns, forms, reports;
  std::string computed_anchor;
  std::unordered_map<std::string_view, std::vector<std::string_view>> computed_users;
  // The form and report records of each column name.
  std::unordered_map<std::string_view, std::vector<std::size_t>> forms_of, reports_of;
};

void name_sections(Plan& plan, Sections& sections, const char* kind) {
  for (std::string_view name : sections.names) {
    sections.by_name[name].anchor = plan.anchors.add(std::string(kind) + " " + std::string(name));
  }
}

Plan plan_document(const Dictionary& dictionary) {
  Plan plan;
  for (std::size_t i = 0; i < dictionary.tables.size(); ++i) {
    plan.tables.add(dictionary.tables[i].table, i);
  }
  for (std::size_t i = 0; i < dictionary.columns.size(); ++i) {
    plan.columns.add(dictionary.columns[i].name, i);
  }
  for (std::size_t i = 0; i < dictionary.forms.size(); ++i) {
    plan.forms.add(dictionary.forms[i].owner, i);
    plan.forms_of[dictionary.forms[i].column].push_back(i);
  }
  for (std::size_t i = 0; i < dictionary.reports.size(); ++i) {
    plan.reports.add(dictionary.reports[i].owner, i);
    plan.reports_of[dictionary.reports[i].column].push_back(i);
  }
  for (const char* heading : {"Data dictionary", "Summary", "Index", "Tables"}) {
    plan.anchors.add(heading);
  }
  name_sections(plan, plan.tables, "Table");
  plan.anchors.add("Columns");
  name_sections(plan, plan.columns, "Column");
  plan.anchors.add("Forms");
  name_sections(plan, plan.forms, "Form");
  plan.anchors.add("Reports");
  name_sections(plan, plan.reports, "Report");
  plan.computed_anchor = plan.anchors.add("Computed columns");
  for (auto& [column, used_by] : expression_uses_of(dictionary)) {
    plan.computed_users[column].push_back(used_by);
  }
  return plan;
}

// A file name as a link's destination: every byte but letters, digits and "-._~/" as %XX.
std::string link_destination(std::string_view name) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string destination;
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

std::string link(std::string_view name, const std::string& anchor) {
  return "[" + markdown_text(name) + "](#" + anchor + ")";
}

// A link to the column's section, or the name alone when the column is not in the listing.
std::string column_link(const Plan& plan, std::string_view name) {
  auto section = plan.columns.by_name.find(name);
  return section == plan.columns.by_name.end() ? markdown_text(name)
                                               : link(name, section->second.anchor);
}

std::string cell(std::string_view text) {
  return text.empty() ? " " : markdown_text(text);
}

std::string index_line(const char* label, const Sections& sections) {
  std::string line = std::string("- ") + label + ":";
  const char* separator = " ";
  for (std::string_view name : sections.names) {
    line += separator + link(name, sections.by_name.at(name).anchor);
    separator = ", ";
  }
  return line + (sections.names.empty() ? " none\n" : "\n");
}

void write_head(const Dictionary& dictionary, const Plan& plan, const std::string& diagram,
                TextWriter& out) {
  std::size_t computed = 0;
  for (const Column& column : dictionary.columns) {
    computed += column.has_expression ? 1 : 0;
  }
  write_text(out, "# Data dictionary\n\nThe relationship diagram: [" + markdown_text(diagram) +
                      "](" + link_destination(diagram) + ").\n\n## Summary\n\n");
  write_text(out, "| Columns | Computed columns | Tables | Forms | Reports |\n");
  write_text(out, "|--:|--:|--:|--:|--:|\n");
  write_text(out, "| " + std::to_string(plan.columns.names.size()) + " | " +
                      std::to_string(computed) + " | " + std::to_string(plan.tables.names.size()) +
                      " | " + std::to_string(plan.forms.names.size()) + " | " +
                      std::to_string(plan.reports.names.size()) + " |\n\n");
  write_text(out, "## Index\n\n");
  write_text(out, index_line("Tables", plan.tables));
  write_text(out, index_line("Columns", plan.columns));
  write_text(out, index_line("Forms", plan.forms));
  write_text(out, index_line("Reports", plan.reports));
  write_text(out, "- [Computed columns](#" + plan.computed_anchor + ")\n\n");
}

const Column* first_column(const Dictionary& dictionary, const Plan& plan, std::string_view name) {
  auto section = plan.columns.by_name.find(name);
  return section == plan.columns.by_name.end()
             ? nullptr
             : &dictionary.columns[section->second.records.front()];
}

void write_tables(const Dictionary& dictionary, const Plan& plan, TextWriter& out) {
  write_text(out, "## Tables\n");
  for (std::string_view name : plan.tables.names) {
    write_text(out, "\n### Table " + markdown_text(name) + "\n\n");
    write_text(out, "| Column | Type | Length | Key | Expression |\n|---|---|--:|---|---|\n");
    for (std::size_t record : plan.tables.by_name.at(name).records) {
      const ColumnTable& entry = dictionary.tables[record];
      const Column* column = first_column(dictionary, plan, entry.column);
      write_text(out, "| " + column_link(plan, entry.column) + " | " +
                          cell(column ? column->type : "") + " | " +
                          cell(column ? column->length : "") + " | " + cell(entry.key) + " | " +
                          cell(column ? column->expression.substr(
                                            0, column->has_expression ? std::string::npos : 0)
                                      : "") +
                          " |\n");
    }
  }
  write_text(out, "\n");
}

std::string owner_list(const std::vector<ColumnUse>& uses, const Sections& owners,
                       const std::unordered_map<std::string_view, std::vector<std::size_t>>& of,
                       std::string_view column) {
  std::string list;
  if (auto records = of.find(column); records != of.end()) {
    for (std::size_t record : records->second) {
      std::string_view owner = uses[record].owner;
      list += (list.empty() ? " " : ", ") + link(owner, owners.by_name.at(owner).anchor);
    }
  }
  return list.empty() ? " none" : list;
}

void write_column(const Dictionary& dictionary, const Plan& plan, std::string_view name,
                  const std::vector<std::vector<std::size_t>>& tables_of, TextWriter& out) {
  const Section& section = plan.columns.by_name.at(name);
  write_text(out, "\n### Column " + markdown_text(name) + "\n\n");
  for (std::size_t record : section.records) {
    const Column& column = dictionary.columns[record];
    std::string line = "- Type " + cell(column.type);
    line += column.length.empty() ? ", no length" : ", length " + markdown_text(column.length);
    if (column.has_expression) {
      line += ", computed as " + markdown_text(column.expression);
    }
    write_text(out, line + "\n");
  }
  std::string tables;
  for (std::size_t record : tables_of[section.records.front()]) {
    const ColumnTable& entry = dictionary.tables[record];
    tables += (tables.empty() ? " " : ", ") +
              link(entry.table, plan.tables.by_name.at(entry.table).anchor) +
              (entry.key.empty() ? "" : " (" + markdown_text(entry.key) + ")");
  }
  write_text(out, "- Tables:" + (tables.empty() ? std::string(" none") : tables) + "\n");
  write_text(out,
             "- Forms:" + owner_list(dictionary.forms, plan.forms, plan.forms_of, name) + "\n");
  write_text(out, "- Reports:" +
                      owner_list(dictionary.reports, plan.reports, plan.reports_of, name) + "\n");
  std::string users;
  if (auto found = plan.computed_users.find(name); found != plan.computed_users.end()) {
    for (std::string_view user : found->second) {
      users += (users.empty() ? " " : ", ") + column_link(plan, user);
    }
  }
  write_text(out, "- Used in the expressions of:" + (users.empty() ? " none" : users) + "\n");
}

void write_columns(const Dictionary& dictionary, const Plan& plan, TextWriter& out) {
  // The table records of each column name, by the index of the name's first record.
  std::vector<std::vector<std::size_t>> tables_of(dictionary.columns.size());
  for (std::size_t i = 0; i < dictionary.tables.size(); ++i) {
    auto section = plan.columns.by_name.find(dictionary.tables[i].column);
    if (section != plan.columns.by_name.end()) {
      tables_of[section->second.records.front()].push_back(i);
    }
  }
  write_text(out, "## Columns\n");
  for (std::string_view name : plan.columns.names) {
    write_column(dictionary, plan, name, tables_of, out);
  }
  write_text(out, "\n");
}

void write_owners(const char* heading, const char* kind, const std::vector<ColumnUse>& uses,
                  const Plan& plan, const Sections& owners, TextWriter& out) {
  write_text(out, std::string("## ") + heading + "\n");
  for (std::string_view name : owners.names) {
    std::string line = std::string("\n### ") + kind + " " + markdown_text(name) + "\n\nColumns:";
    const char* separator = " ";
    for (std::size_t record : owners.by_name.at(name).records) {
      line += separator + column_link(plan, uses[record].column);
      separator = ", ";
    }
    write_text(out, line + "\n");
  }
  write_text(out, "\n");
}

void write_computed(const Dictionary& dictionary, const Plan& plan, TextWriter& out) {
  write_text(out, "## Computed columns\n\n| Column | Expression |\n|---|---|\n");
  for (const Column& column : dictionary.columns) {
    if (column.has_expression) {
      write_text(out,
                 "| " + column_link(plan, column.name) + " | " + cell(column.expression) + " |\n");
    }
  }
}

}  // namespace

std::string markdown_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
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
  write_head(dictionary, plan, diagram, out);
  write_tables(dictionary, plan, out);
  write_columns(dictionary, plan, out);
  write_owners("Forms", "Form", dictionary.forms, plan, plan.forms, out);
  write_owners("Reports", "Report", dictionary.reports, plan, plan.reports, out);
  write_computed(dictionary, plan, out);
}
