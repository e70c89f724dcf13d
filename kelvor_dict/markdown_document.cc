// Headings are planned before anything is written, so that the index at the top can link to
// the anchors of the sections below it, duplicates numbered as the renderer numbers them.
#include "kelvor_dict/markdown_document.h"

#include <array>
#include <cstdint>
#include <vector>

#include "kelvor_dict/record_groups.h"
#include "kelvor_dict/shown_text.h"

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
// Each distinct anchor is kept once, and a heading holds its number and its count.
struct Anchor {
  TextId base;
  std::uint32_t count;  // 0: the anchor as it is; n: "-n" after it
};

struct Anchors {
  Texts bases;
  std::vector<std::uint32_t> used;  // by base: how many headings gave it

  Anchor add(std::string_view heading) {
    TextId base = intern(bases, heading_anchor(heading));
    if (base == used.size()) {
      used.push_back(0);
    }
    return {base, used[base]++};
  }
  void add_text(std::string& line, Anchor anchor) const {
    line += text_at(bases, anchor.base);
    if (anchor.count != 0) {
      line += '-';
      line += std::to_string(anchor.count);
    }
  }
  std::string text(Anchor anchor) const {
    std::string line;
    add_text(line, anchor);
    return line;
  }
};

constexpr std::uint32_t no_name = no_group;  // a name that is not there: in no group

// Names numbered in the order they first stand, found by their text's number.
struct Names {
  std::vector<TextId> names;
  std::vector<Anchor> anchors;
  std::vector<std::uint32_t> numbers;  // by text: the name's number, or no_name

  explicit Names(const Dictionary& dictionary) : numbers(text_count(dictionary.texts), no_name) {}
  std::uint32_t add(TextId name) {
    if (numbers[name] == no_name) {
      numbers[name] = static_cast<std::uint32_t>(names.size());
      names.push_back(name);
    }
    return numbers[name];
  }
  std::uint32_t find(TextId name) const { return numbers[name]; }
  std::size_t size() const { return names.size(); }
};

struct Plan;

// The document's headings, planned and written from this one list, in the order they stand.
// A section of names has a heading of its own for each name: `each` and the name.
struct Section {
  const char* marks;
  const char* heading;
  Names Plan::*names = nullptr;
  const char* each = nullptr;
};

enum SectionNumber : std::size_t {
  section_title,
  section_summary,
  section_index,
  section_tables,
  section_columns,
  section_forms,
  section_reports,
  section_computed,
};

struct Plan {
  const Dictionary& dictionary;
  Anchors anchors;
  Names tables, columns, forms, reports;
  std::vector<std::pair<TextId, TextId>> computed;  // (column named, computed column)
  std::array<Anchor, section_computed + 1> section_anchors{};

  explicit Plan(const Dictionary& of)
      : dictionary(of), tables(of), columns(of), forms(of), reports(of) {}
};

constexpr Section sections[] = {
    {"#", "Data dictionary"},
    {"##", "Summary"},
    {"##", "Index"},
    {"##", "Tables", &Plan::tables, "Table"},
    {"##", "Columns", &Plan::columns, "Column"},
    {"##", "Forms", &Plan::forms, "Form"},
    {"##", "Reports", &Plan::reports, "Report"},
    {"##", "Computed columns"},
};
static_assert(std::size(sections) == std::tuple_size_v<decltype(Plan::section_anchors)>);

// A section's heading as a line.
std::string heading_line(SectionNumber number) {
  return std::string(sections[number].marks) + " " + sections[number].heading + "\n";
}

// The heading of one name's part of its section, with the blank lines around it.
std::string name_heading_line(SectionNumber number, std::string_view name) {
  return std::string("\n### ") + sections[number].each + " " + markdown_text(name) + "\n\n";
}

void name_sections(Plan& plan, const Section& section) {
  Names& names = plan.*section.names;
  names.anchors.reserve(names.size());
  for (TextId name : names.names) {
    names.anchors.push_back(plan.anchors.add(std::string(section.each) + " " +
                                             std::string(plan.dictionary.text(name))));
  }
}

void plan_owners(const std::vector<ColumnUse>& uses, Names& owners) {
  for (const ColumnUse& use : uses) {
    owners.add(use.owner);
  }
}

void plan_document(Plan& plan) {
  const Dictionary& dictionary = plan.dictionary;
  for (const Column& column : dictionary.columns) {
    plan.columns.add(column.name);
  }
  for (const ColumnTable& entry : dictionary.tables) {
    plan.tables.add(entry.table);
  }
  plan_owners(dictionary.forms, plan.forms);
  plan_owners(dictionary.reports, plan.reports);
  for (std::size_t number = 0; number < std::size(sections); ++number) {
    plan.section_anchors[number] = plan.anchors.add(sections[number].heading);
    if (sections[number].names != nullptr) {
      name_sections(plan, sections[number]);
    }
  }
  // Only the anchors' text is written from here on, not looked up.
  forget_lookup(plan.anchors.bases);
  std::vector<std::uint32_t>().swap(plan.anchors.used);
  plan.computed = expression_uses_of(dictionary);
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

// The pieces of a line are appended to it where they are made: a document of a million
// columns holds some fifteen million links.
void add_link(std::string& line, const Plan& plan, const Names& names, std::uint32_t number) {
  line += '[';
  add_markdown_text(line, plan.dictionary.text(names.names[number]));
  line += "](#";
  plan.anchors.add_text(line, names.anchors[number]);
  line += ')';
}

std::string link_to(const Plan& plan, const Names& names, std::uint32_t number) {
  std::string line;
  add_link(line, plan, names, number);
  return line;
}

// A link to the column's section, or the name alone when the column is not in the listing.
void add_column_link(std::string& line, const Plan& plan, TextId name) {
  std::uint32_t number = plan.columns.find(name);
  if (number == no_name) {
    add_markdown_text(line, plan.dictionary.text(name));
  } else {
    add_link(line, plan, plan.columns, number);
  }
}

void add_cell(std::string& line, std::string_view text) {
  if (text.empty()) {
    line += ' ';
  } else {
    add_markdown_text(line, text);
  }
}

std::string cell(std::string_view text) {
  std::string line;
  add_cell(line, text);
  return line;
}

// The index's line of one section of names, written link by link: it names every table or
// column.
void write_index_line(const Plan& plan, SectionNumber section, TextWriter& out) {
  const Names& names = plan.*sections[section].names;
  write_text(out, std::string("- ") + sections[section].heading + ":");
  std::string piece;
  for (std::uint32_t number = 0; number < names.size(); ++number) {
    piece.assign(number == 0 ? " " : ", ");
    add_link(piece, plan, names, number);
    write_text(out, piece);
  }
  write_text(out, names.size() == 0 ? " none\n" : "\n");
}

void write_head(const Plan& plan, const std::string& diagram, TextWriter& out) {
  std::size_t computed = 0;
  for (const Column& column : plan.dictionary.columns) {
    computed += column.has_expression ? 1 : 0;
  }
  write_text(out, heading_line(section_title) + "\nThe relationship diagram: [" +
                      markdown_text(diagram) + "](" + link_destination(diagram) + ").\n\n" +
                      heading_line(section_summary) + "\n");
  write_text(out, "| Columns | Computed columns | Tables | Forms | Reports |\n");
  write_text(out, "|--:|--:|--:|--:|--:|\n");
  write_text(out, "| " + std::to_string(plan.columns.size()) + " | " + std::to_string(computed) +
                      " | " + std::to_string(plan.tables.size()) + " | " +
                      std::to_string(plan.forms.size()) + " | " +
                      std::to_string(plan.reports.size()) + " |\n\n");
  write_text(out, heading_line(section_index) + "\n");
  for (SectionNumber section : {section_tables, section_columns, section_forms, section_reports}) {
    write_index_line(plan, section, out);
  }
  write_text(out, std::string("- [") + sections[section_computed].heading + "](#" +
                      plan.anchors.text(plan.section_anchors[section_computed]) + ")\n\n");
}

void write_tables(const Plan& plan, const std::vector<std::uint32_t>& first_record,
                  TextWriter& out) {
  const Dictionary& dictionary = plan.dictionary;
  Groups by_table(dictionary.tables.size(), plan.tables.size(),
                  [&](std::size_t i) { return plan.tables.find(dictionary.tables[i].table); });
  write_text(out, heading_line(section_tables));
  for (std::uint32_t table = 0; table < plan.tables.size(); ++table) {
    write_text(out, name_heading_line(section_tables, dictionary.text(plan.tables.names[table])));
    write_text(out, "| Column | Type | Length | Key | Expression |\n|---|---|--:|---|---|\n");
    std::string line;
    for (std::uint32_t record : by_table.of(table)) {
      const ColumnTable& entry = dictionary.tables[record];
      std::uint32_t number = plan.columns.find(entry.column);
      const Column* column =
          number == no_name ? nullptr : &dictionary.columns[first_record[number]];
      auto add_field = [&](TextId Column::*part) {
        line += " | ";
        add_cell(line, column ? dictionary.text(column->*part) : "");
      };
      line.assign("| ");
      add_column_link(line, plan, entry.column);
      add_field(&Column::type);
      add_field(&Column::length);
      line += " | ";
      add_cell(line, dictionary.text(entry.key));
      add_field(&Column::expression);
      line += " |\n";
      write_text(out, line);
    }
  }
  write_text(out, "\n");
}

std::string owner_list(const Plan& plan, const std::vector<ColumnUse>& uses, const Names& owners,
                       const Groups& by_column, std::uint32_t column) {
  std::string list;
  for (std::uint32_t record : by_column.of(column)) {
    list += list.empty() ? " " : ", ";
    add_link(list, plan, owners, owners.find(uses[record].owner));
  }
  return list.empty() ? " none" : list;
}

// What the column sections are written from, gathered by column.
struct ColumnFacts {
  Groups records, tables, forms, reports, computed;
};

Groups uses_by_column(const Plan& plan, const std::vector<ColumnUse>& uses) {
  return Groups(uses.size(), plan.columns.size(),
                [&](std::size_t i) { return plan.columns.find(uses[i].column); });
}

ColumnFacts column_facts(const Plan& plan) {
  const Dictionary& dictionary = plan.dictionary;
  std::size_t columns = plan.columns.size();
  return {Groups(dictionary.columns.size(), columns,
                 [&](std::size_t i) { return plan.columns.find(dictionary.columns[i].name); }),
          Groups(dictionary.tables.size(), columns,
                 [&](std::size_t i) { return plan.columns.find(dictionary.tables[i].column); }),
          uses_by_column(plan, dictionary.forms), uses_by_column(plan, dictionary.reports),
          Groups(plan.computed.size(), columns,
                 [&](std::size_t i) { return plan.columns.find(plan.computed[i].first); })};
}

void write_column(const Plan& plan, const ColumnFacts& facts, std::uint32_t number,
                  TextWriter& out) {
  const Dictionary& dictionary = plan.dictionary;
  write_text(out, name_heading_line(section_columns, dictionary.text(plan.columns.names[number])));
  for (std::uint32_t record : facts.records.of(number)) {
    const Column& column = dictionary.columns[record];
    std::string_view length = dictionary.text(column.length);
    std::string line = "- Type " + cell(dictionary.text(column.type));
    line += length.empty() ? ", no length" : ", length " + markdown_text(length);
    if (column.has_expression) {
      line += ", computed as " + markdown_text(dictionary.text(column.expression));
    }
    write_text(out, line + "\n");
  }
  std::string tables;
  for (std::uint32_t record : facts.tables.of(number)) {
    const ColumnTable& entry = dictionary.tables[record];
    std::string_view marker = dictionary.text(entry.key);
    tables += tables.empty() ? " " : ", ";
    add_link(tables, plan, plan.tables, plan.tables.find(entry.table));
    if (!marker.empty()) {
      tables += " (";
      add_markdown_text(tables, marker);
      tables += ')';
    }
  }
  write_text(out, "- Tables:" + (tables.empty() ? std::string(" none") : tables) + "\n");
  write_text(
      out, "- Forms:" + owner_list(plan, dictionary.forms, plan.forms, facts.forms, number) + "\n");
  write_text(out, "- Reports:" +
                      owner_list(plan, dictionary.reports, plan.reports, facts.reports, number) +
                      "\n");
  std::string users;
  for (std::uint32_t use : facts.computed.of(number)) {
    users += users.empty() ? " " : ", ";
    add_link(users, plan, plan.columns, plan.columns.find(plan.computed[use].second));
  }
  write_text(out, "- Used in the expressions of:" + (users.empty() ? " none" : users) + "\n");
}

void write_columns(const Plan& plan, TextWriter& out) {
  ColumnFacts facts = column_facts(plan);
  write_text(out, heading_line(section_columns));
  for (std::uint32_t number = 0; number < plan.columns.size(); ++number) {
    write_column(plan, facts, number, out);
  }
  write_text(out, "\n");
}

void write_owners(const Plan& plan, SectionNumber section, const std::vector<ColumnUse>& uses,
                  TextWriter& out) {
  const Names& owners = plan.*sections[section].names;
  Groups by_owner(uses.size(), owners.size(),
                  [&](std::size_t i) { return owners.find(uses[i].owner); });
  write_text(out, heading_line(section));
  for (std::uint32_t owner = 0; owner < owners.size(); ++owner) {
    std::string line =
        name_heading_line(section, plan.dictionary.text(owners.names[owner])) + "Columns:";
    const char* separator = " ";
    for (std::uint32_t record : by_owner.of(owner)) {
      line += separator;
      add_column_link(line, plan, uses[record].column);
      separator = ", ";
    }
    write_text(out, line + "\n");
  }
  write_text(out, "\n");
}

void write_computed(const Plan& plan, TextWriter& out) {
  write_text(out, heading_line(section_computed) + "\n| Column | Expression |\n|---|---|\n");
  for (const Column& column : plan.dictionary.columns) {
    if (column.has_expression) {
      write_text(out, "| " + link_to(plan, plan.columns, plan.columns.find(column.name)) + " | " +
                          cell(plan.dictionary.text(column.expression)) + " |\n");
    }
  }
}

// The first record of each column, for the tables' rows.
std::vector<std::uint32_t> first_records(const Plan& plan) {
  std::vector<std::uint32_t> first(plan.columns.size(), no_name);
  for (std::size_t record = plan.dictionary.columns.size(); record-- > 0;) {
    first[plan.columns.find(plan.dictionary.columns[record].name)] =
        static_cast<std::uint32_t>(record);
  }
  return first;
}

}  // namespace

std::string markdown_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  add_markdown_text(escaped, text);
  return escaped;
}

void add_markdown_text(std::string& escaped, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (control_byte(c)) {
      // A reference to a control character gives the character itself in the HTML, which
      // XHTML does not allow and a browser shows as nothing: a visible stand-in instead.
      add_visible_controls(escaped, std::string_view(&text[i], 1));
    } else if (c == ' ' && (i == 0 || i + 1 == text.size())) {
      escaped += reference(c);
    } else {
      if (escaped_punctuation.find(static_cast<char>(c)) != std::string_view::npos) {
        escaped += '\\';
      }
      escaped += static_cast<char>(c);
    }
  }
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
  Plan plan(dictionary);
  plan_document(plan);
  write_head(plan, diagram, out);
  write_tables(plan, first_records(plan), out);
  write_columns(plan, out);
  write_owners(plan, section_forms, dictionary.forms, out);
  write_owners(plan, section_reports, dictionary.reports, out);
  write_computed(plan, out);
}
