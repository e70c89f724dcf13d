// Every heading carries an explicit anchor, <a id="t-customer">, made from the name alone and
// the same in any renderer (cmark-gfm with raw HTML allowed, GitHub, GitLab), never from the
// renderer's own rule for headings: no two names give the same one. Names are sorted as the
// web site sorts them, and the index gives each kind a line for each first letter, so that no
// line grows with the dictionary.
#include "kelvor_dict/markdown_document.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kelvor_dict/html_text.h"
#include "kelvor_dict/record_groups.h"
#include "kelvor_dict/shown_text.h"
#include "kelvor_dict/site_directory.h"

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

// A name as the part of an anchor: A-Z as a-z, 0-9 kept, every other byte (a-z too) as _xx,
// so that the anchor is in small letters, as renderers that fold ids keep it, and no two names
// meet.
void add_anchor_part(std::string& out, std::string_view name) {
  constexpr char hex[] = "0123456789abcdef";
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') {
      out += static_cast<char>(byte - 'A' + 'a');
    } else if (byte >= '0' && byte <= '9') {
      out += c;
    } else {
      out += {'_', hex[byte >> 4], hex[byte & 15]};
    }
  }
}

constexpr std::uint32_t no_name = no_group;  // a name that is not there: in no group

// Each name as it stands where it is named: a link, or the name alone when it has nowhere to go.
// Made once, in name order: a document of a million columns holds some fifteen million of them,
// to a million names, read in no order. A link of up to 31 bytes stands in a slot of its own,
// so that each is one read of memory; a longer one elsewhere, the slot telling where.
struct Links {
  struct alignas(32) Slot {
    char bytes[31];     // the link; for a longer one its offset and size in `longer`
    std::uint8_t size;  // longer_link for a longer one
  };
  static constexpr std::uint8_t longer_link = 255;
  std::vector<Slot> slots;
  std::string longer;

  void add(std::string_view link) {
    Slot& slot = slots.emplace_back();
    if (link.size() < sizeof slot.bytes) {
      link.copy(slot.bytes, link.size());
      slot.size = static_cast<std::uint8_t>(link.size());
      return;
    }
    std::size_t where[2] = {longer.size(), link.size()};
    std::memcpy(slot.bytes, where, sizeof where);
    slot.size = longer_link;
    longer += link;
  }
  std::string_view of(std::uint32_t number) const {
    const Slot& slot = slots[number];
    if (slot.size != longer_link) {
      return {slot.bytes, slot.size};
    }
    std::size_t where[2];
    std::memcpy(where, slot.bytes, sizeof where);
    return std::string_view(longer).substr(where[0], where[1]);
  }
};

// A name's first 8 bytes with A-Z folded, the first the highest, zeros after a shorter name: of
// two names with different heads, the lower head is the name compare_folded puts first.
std::uint64_t folded_head(std::string_view name) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    head = head << 8 | (i < name.size() ? folded(static_cast<unsigned char>(name[i])) : 0);
  }
  return head;
}

// The names of one kind, sorted, found by their text's number.
struct Names {
  std::vector<TextId> names;
  std::vector<std::uint32_t> numbers;  // by text: the name's place, or no_name
  Links links;

  explicit Names(const Dictionary& dictionary) : numbers(text_count(dictionary.texts), no_name) {}
  void add(TextId name) {
    if (numbers[name] == no_name) {
      numbers[name] = 0;
      names.push_back(name);
    }
  }
  // Sorted by their first 8 bytes with A-Z folded, which decide most comparisons without
  // reading the names, spread over the memory, and by compare_folded where those are alike.
  void sort(const Dictionary& dictionary) {
    std::vector<std::pair<std::uint64_t, TextId>> keyed;
    keyed.reserve(names.size());
    for (TextId name : names) {
      keyed.emplace_back(folded_head(dictionary.text(name)), name);
    }
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      return a.first != b.first
                 ? a.first < b.first
                 : compare_folded(dictionary.text(a.second), dictionary.text(b.second)) < 0;
    });
    for (std::size_t i = 0; i < names.size(); ++i) {
      names[i] = keyed[i].second;
      numbers[names[i]] = static_cast<std::uint32_t>(i);
    }
  }
  std::uint32_t find(TextId name) const { return numbers[name]; }
  std::size_t size() const { return names.size(); }
};

struct Plan;

// The document's headings, planned and written from this one list, in the order they stand.
// A section of names has a heading of its own for each name: `each` and the name, with the
// anchor `prefix` and the name.
struct Section {
  const char* marks;
  const char* heading;
  Names Plan::*names = nullptr;
  const char* each = nullptr;
  const char* prefix = nullptr;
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

// What the columns' parts say, gathered by column and each sorted by name: records and
// computed hold records, tables, forms and reports the tables', forms' and reports' numbers.
struct ColumnFacts {
  Groups records, tables, forms, reports, computed;
  std::vector<TextId> table_keys;  // beside tables.items: the key of each table record
};

struct Plan {
  const Dictionary& dictionary;
  const Settings& settings;
  Names tables, columns, forms, reports;
  std::vector<std::pair<TextId, TextId>> computed;  // (column named, computed column)
  std::vector<std::uint32_t> first_record;          // by column: its first column record
  bool split = false;  // one file a table, form and report, and README.md

  Plan(const Dictionary& of, const Settings& with)
      : dictionary(of), settings(with), tables(of), columns(of), forms(of), reports(of) {}
};

constexpr Section sections[] = {
    {"#", "Data dictionary"},
    {"##", "Summary"},
    {"##", "Index"},
    {"##", "Tables", &Plan::tables, "Table", "t-"},
    {"##", "Columns", &Plan::columns, "Column", "c-"},
    {"##", "Forms", &Plan::forms, "Form", "f-"},
    {"##", "Reports", &Plan::reports, "Report", "r-"},
    {"##", "Computed columns"},
};

// A section's heading as a line, with its anchor.
std::string heading_line(SectionNumber number) {
  return std::string(sections[number].marks) + " <a id=\"" +
         heading_anchor(sections[number].heading) + "\"></a>" + sections[number].heading + "\n";
}

std::string name_anchor(SectionNumber number, std::string_view name) {
  std::string anchor = sections[number].prefix;
  add_anchor_part(anchor, name);
  return anchor;
}

// The heading of one name's part of its section, with the blank lines around it and the
// name's description after it.
std::string name_heading(SectionNumber number, std::string_view name,
                         const std::map<std::string, Located>& descriptions,
                         const char* marks = "###") {
  std::string heading = std::string("\n") + marks + " <a id=\"" + name_anchor(number, name) +
                        "\"></a>" + sections[number].each + " " + markdown_text(name) + "\n\n";
  if (auto found = descriptions.find(std::string(name)); found != descriptions.end()) {
    heading += markdown_text(found->second.text) + "\n\n";
  }
  return heading;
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
  for (Names* names : {&plan.tables, &plan.columns, &plan.forms, &plan.reports}) {
    names->sort(dictionary);
  }
  plan.computed = expression_uses_of(dictionary);
  plan.first_record.assign(plan.columns.size(), no_name);
  for (std::size_t record = dictionary.columns.size(); record-- > 0;) {
    plan.first_record[plan.columns.find(dictionary.columns[record].name)] =
        static_cast<std::uint32_t>(record);
  }
}

Groups uses_by_column(const Plan& plan, const std::vector<ColumnUse>& uses, const Names& owners) {
  Groups groups(uses.size(), plan.columns.size(),
                [&](std::size_t i) { return plan.columns.find(uses[i].column); });
  rank_each_group(groups, [&](std::uint32_t i) { return owners.find(uses[i].owner); });
  return groups;
}

ColumnFacts column_facts(const Plan& plan) {
  const Dictionary& dictionary = plan.dictionary;
  std::size_t columns = plan.columns.size();
  ColumnFacts facts{
      Groups(dictionary.columns.size(), columns,
             [&](std::size_t i) { return plan.columns.find(dictionary.columns[i].name); }),
      Groups(dictionary.tables.size(), columns,
             [&](std::size_t i) { return plan.columns.find(dictionary.tables[i].column); }),
      uses_by_column(plan, dictionary.forms, plan.forms),
      uses_by_column(plan, dictionary.reports, plan.reports),
      Groups(plan.computed.size(), columns,
             [&](std::size_t i) { return plan.columns.find(plan.computed[i].first); }),
      {}};
  sort_each_group(facts.tables,
                  [&](std::uint32_t i) { return plan.tables.find(dictionary.tables[i].table); });
  // The records' tables and keys taken out in one pass, whose reads of the records overlap,
  // rather than one at a time as each column's part is written.
  facts.table_keys.reserve(facts.tables.items.size());
  for (std::uint32_t& item : facts.tables.items) {
    const ColumnTable& entry = dictionary.tables[item];
    facts.table_keys.push_back(entry.key);
    item = plan.tables.find(entry.table);
  }
  sort_each_group(facts.computed,
                  [&](std::uint32_t i) { return plan.columns.find(plan.computed[i].second); });
  return facts;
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

// The file of a table, form or report in a split document, from README.md.
std::string split_file(SectionNumber section, std::string_view name) {
  std::string file = section == section_tables  ? "tables/"
                     : section == section_forms ? "forms/"
                                                : "reports/";
  add_file_part(file, name);
  return file + ".md";
}

// Where a link to a name goes: its section in the one document; in a split one, its file (a
// column: its row in its first table's), from a file one directory down unless `top`.
void add_target(std::string& line, const Plan& plan, const ColumnFacts* facts,
                SectionNumber section, std::uint32_t number, bool top) {
  const Names& names = plan.*sections[section].names;
  std::string_view name = plan.dictionary.text(names.names[number]);
  if (!plan.split) {
    line += '#';
    line += name_anchor(section, name);
    return;
  }
  line += top ? "" : "../";
  if (section != section_columns) {
    line += split_file(section, name);
    return;
  }
  std::uint32_t first = facts->tables.of(number)[0];
  line += split_file(section_tables, plan.dictionary.text(plan.tables.names[first]));
  line += "#c-";
  add_anchor_part(line, name);
}

// Whether a link to the name has somewhere to go: a column of no table in a split document
// has none.
bool has_target(const Plan& plan, const ColumnFacts* facts, SectionNumber section,
                std::uint32_t number) {
  return number != no_name &&
         (!plan.split || section != section_columns || !facts->tables.of(number).empty());
}

// The name as it stands where it is named: its link, or the name alone when it has nowhere to
// go.
void make_link(std::string& line, const Plan& plan, const ColumnFacts* facts, SectionNumber section,
               std::uint32_t number, bool top) {
  std::string_view name = plan.dictionary.text((plan.*sections[section].names).names[number]);
  if (!has_target(plan, facts, section, number)) {
    add_markdown_text(line, name);
    return;
  }
  line += '[';
  add_markdown_text(line, name);
  line += "](";
  add_target(line, plan, facts, section, number, top);
  line += ')';
}

// Every name's link from a file one directory down in a split document; the few links from
// README.md are made where they stand.
void make_links(Plan& plan, const ColumnFacts& facts) {
  for (SectionNumber section : {section_tables, section_columns, section_forms, section_reports}) {
    Names& names = plan.*sections[section].names;
    names.links.slots.reserve(names.size());
    std::string link;
    for (std::uint32_t number = 0; number < names.size(); ++number) {
      link.clear();
      make_link(link, plan, &facts, section, number, false);
      names.links.add(link);
    }
  }
}

// The name as make_link makes it, from the links made once where it can.
void add_link(std::string& line, const Plan& plan, const ColumnFacts* facts, SectionNumber section,
              std::uint32_t number, bool top = false) {
  if (!plan.split || !top) {
    line += (plan.*sections[section].names).links.of(number);
  } else {
    make_link(line, plan, facts, section, number, top);
  }
}

// A link to the column, or the name alone when it has nowhere to go.
void add_column_link(std::string& line, const Plan& plan, const ColumnFacts* facts, TextId name,
                     bool top = false) {
  std::uint32_t number = plan.columns.find(name);
  if (number != no_name) {
    add_link(line, plan, facts, section_columns, number, top);
  } else {
    add_markdown_text(line, plan.dictionary.text(name));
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

// The first character of a name, for the index's lines: A-Z for a-z too.
std::string_view first_character(std::string_view name) {
  std::size_t length = 1;
  while (length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
    ++length;
  }
  return name.substr(0, std::min(length, name.size()));
}

bool same_first(std::string_view a, std::string_view b) {
  std::string_view x = first_character(a), y = first_character(b);
  return x.size() == y.size() && compare_folded(x, y) == compare_folded(y, x) &&
         (x.size() != 1 ||
          folded(static_cast<unsigned char>(x[0])) == folded(static_cast<unsigned char>(y[0])));
}

// The index of one section of names: a line for each first character, written link by link.
void write_index(const Plan& plan, const ColumnFacts* facts, SectionNumber section,
                 TextWriter& out) {
  const Names& names = plan.*sections[section].names;
  write_text(out, std::string("- ") + sections[section].heading + ":");
  if (names.size() == 0) {
    write_text(out, " none\n");
    return;
  }
  std::string piece;
  for (std::uint32_t number = 0; number < names.size(); ++number) {
    std::string_view name = plan.dictionary.text(names.names[number]);
    bool first = number == 0 || !same_first(plan.dictionary.text(names.names[number - 1]), name);
    piece.clear();
    if (first) {
      std::string letter(first_character(name));
      if (letter.size() == 1) {
        letter[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
      }
      piece += "\n  - " + cell(letter) + ": ";
    } else {
      piece += ", ";
    }
    add_link(piece, plan, facts, section, number, true);
    write_text(out, piece);
  }
  write_text(out, "\n");
}

std::size_t computed_count(const Plan& plan) {
  std::size_t computed = 0;
  for (std::uint32_t record : plan.first_record) {
    computed += record != no_name && plan.dictionary.columns[record].has_expression ? 1 : 0;
  }
  return computed;
}

void write_head(const Plan& plan, const ColumnFacts* facts, const std::string& diagram,
                TextWriter& out) {
  write_text(out, heading_line(section_title) + "\nThe relationship diagram: [" +
                      markdown_text(diagram) + "](" + link_destination(diagram) + ").\n\n" +
                      heading_line(section_summary) + "\n");
  write_text(out, "| Columns | Computed columns | Tables | Forms | Reports |\n");
  write_text(out, "|--:|--:|--:|--:|--:|\n");
  write_text(out, "| " + std::to_string(plan.columns.size()) + " | " +
                      std::to_string(computed_count(plan)) + " | " +
                      std::to_string(plan.tables.size()) + " | " +
                      std::to_string(plan.forms.size()) + " | " +
                      std::to_string(plan.reports.size()) + " |\n\n");
  write_text(out, heading_line(section_index) + "\n");
  for (SectionNumber section : {section_tables, section_columns, section_forms, section_reports}) {
    if (!plan.split || section != section_columns) {
      write_index(plan, facts, section, out);
    }
  }
  write_text(out, std::string("- [") + sections[section_computed].heading + "](#" +
                      heading_anchor(sections[section_computed].heading) + ")\n\n");
}

Groups rows_by_table(const Plan& plan) {
  const Dictionary& dictionary = plan.dictionary;
  Groups rows(dictionary.tables.size(), plan.tables.size(),
              [&](std::size_t i) { return plan.tables.find(dictionary.tables[i].table); });
  sort_each_group(rows,
                  [&](std::uint32_t i) { return plan.columns.find(dictionary.tables[i].column); });
  return rows;
}

// A column's type, length and expression cells, from its first record.
void add_column_cells(std::string& line, const Plan& plan, TextId name, std::string_view key) {
  const Dictionary& dictionary = plan.dictionary;
  std::uint32_t number = plan.columns.find(name);
  std::uint32_t record = number == no_name ? no_name : plan.first_record[number];
  const Column* column = record == no_name ? nullptr : &dictionary.columns[record];
  auto add_field = [&](TextId Column::*part) {
    line += " | ";
    add_cell(line, column ? dictionary.text(column->*part) : "");
  };
  add_field(&Column::type);
  add_field(&Column::length);
  line += " | ";
  add_cell(line, key);
  add_field(&Column::expression);
}

void write_tables(const Plan& plan, const Groups& rows, TextWriter& out) {
  const Dictionary& dictionary = plan.dictionary;
  write_text(out, heading_line(section_tables));
  std::vector<ColumnTable> entries;
  std::string line;
  for (std::uint32_t table = 0; table < plan.tables.size(); ++table) {
    write_text(out, name_heading(section_tables, dictionary.text(plan.tables.names[table]),
                                 plan.settings.tables));
    write_text(out, "| Column | Type | Length | Key | Expression |\n|---|---|--:|---|---|\n");
    // The table's records read first and their columns looked up, each step for every row in
    // turn, so that the rows' reads of memory overlap instead of waiting one after the other.
    entries.clear();
    for (std::uint32_t record : rows.of(table)) {
      entries.push_back(dictionary.tables[record]);
    }
    for (const ColumnTable& entry : entries) {
      if (std::uint32_t number = plan.columns.find(entry.column); number != no_name) {
        __builtin_prefetch(&plan.first_record[number]);
      }
    }
    for (const ColumnTable& entry : entries) {
      line.assign("| ");
      add_column_link(line, plan, nullptr, entry.column);
      add_column_cells(line, plan, entry.column, dictionary.text(entry.key));
      line += " |\n";
      write_text(out, line);
    }
  }
  write_text(out, "\n");
}

// The owners of a column's uses, each once.
void add_owners(std::string& list, const Plan& plan, const ColumnFacts* facts,
                SectionNumber section, const Groups& groups, std::uint32_t column,
                bool top = false) {
  std::uint32_t last = no_name;
  for (std::uint32_t owner : groups.of(column)) {
    if (owner != last) {
      list += last == no_name ? " " : ", ";
      add_link(list, plan, facts, section, owner, top);
      last = owner;
    }
  }
  if (last == no_name) {
    list += " none";
  }
}

// The tables of a column with their key markers, but `but`.
void add_tables(std::string& list, const Plan& plan, const ColumnFacts& facts, std::uint32_t column,
                TextId but, bool top = false) {
  std::uint32_t left_out = but == no_text ? no_name : plan.tables.find(but);
  bool any = false;
  std::uint32_t last = no_name;
  for (std::uint32_t at = facts.tables.starts[column]; at < facts.tables.starts[column + 1]; ++at) {
    std::uint32_t table = facts.tables.items[at];
    if (table == left_out || table == last) {
      continue;
    }
    last = table;
    list += any ? ", " : " ";
    any = true;
    add_link(list, plan, &facts, section_tables, table, top);
    if (std::string_view marker = plan.dictionary.text(facts.table_keys[at]); !marker.empty()) {
      list += " (";
      add_markdown_text(list, marker);
      list += ')';
    }
  }
  if (!any) {
    list += " none";
  }
}

void add_users(std::string& list, const Plan& plan, const ColumnFacts& facts, std::uint32_t column,
               bool top = false) {
  TextId last = no_text;
  for (std::uint32_t use : facts.computed.of(column)) {
    if (plan.computed[use].second != last) {
      list += last == no_text ? " " : ", ";
      add_column_link(list, plan, &facts, plan.computed[use].second, top);
      last = plan.computed[use].second;
    }
  }
  if (last == no_text) {
    list += " none";
  }
}

// A column's part, made in `text`, which one column after another reuses.
void write_column(const Plan& plan, const ColumnFacts& facts, std::uint32_t number,
                  std::string& text, TextWriter& out) {
  const Dictionary& dictionary = plan.dictionary;
  text.clear();
  text += name_heading(section_columns, dictionary.text(plan.columns.names[number]),
                       plan.settings.columns);
  for (std::uint32_t record : facts.records.of(number)) {
    const Column& column = dictionary.columns[record];
    std::string_view length = dictionary.text(column.length);
    text += "- Type ";
    add_cell(text, dictionary.text(column.type));
    if (length.empty()) {
      text += ", no length";
    } else {
      text += ", length ";
      add_markdown_text(text, length);
    }
    if (column.has_expression) {
      text += ", computed as ";
      add_markdown_text(text, dictionary.text(column.expression));
    }
    text += '\n';
  }
  text += "- Tables:";
  add_tables(text, plan, facts, number, no_text);
  text += "\n- Forms:";
  add_owners(text, plan, &facts, section_forms, facts.forms, number);
  text += "\n- Reports:";
  add_owners(text, plan, &facts, section_reports, facts.reports, number);
  text += "\n- Used in the expressions of:";
  add_users(text, plan, facts, number);
  text += '\n';
  write_text(out, text);
}

void write_columns(const Plan& plan, const ColumnFacts& facts, TextWriter& out) {
  write_text(out, heading_line(section_columns));
  std::string text;
  for (std::uint32_t number = 0; number < plan.columns.size(); ++number) {
    write_column(plan, facts, number, text, out);
  }
  write_text(out, "\n");
}

Groups uses_by_owner(const Plan& plan, const std::vector<ColumnUse>& uses, const Names& owners) {
  Groups by_owner(uses.size(), owners.size(),
                  [&](std::size_t i) { return owners.find(uses[i].owner); });
  sort_each_group(by_owner, [&](std::uint32_t i) { return plan.columns.find(uses[i].column); });
  return by_owner;
}

// A form's or report's list of columns, each once.
std::string owner_columns(const Plan& plan, const ColumnFacts* facts,
                          const std::vector<ColumnUse>& uses, const Groups& by_owner,
                          std::uint32_t owner) {
  std::string line = "Columns:";
  TextId last = no_text;
  for (std::uint32_t record : by_owner.of(owner)) {
    if (uses[record].column != last) {
      line += last == no_text ? " " : ", ";
      add_column_link(line, plan, facts, uses[record].column);
      last = uses[record].column;
    }
  }
  return line + "\n";
}

const std::map<std::string, Located>& descriptions_of(const Plan& plan, SectionNumber section) {
  return section == section_forms ? plan.settings.forms : plan.settings.reports;
}

void write_owners(const Plan& plan, SectionNumber section, const std::vector<ColumnUse>& uses,
                  TextWriter& out) {
  const Names& owners = plan.*sections[section].names;
  Groups by_owner = uses_by_owner(plan, uses, owners);
  write_text(out, heading_line(section));
  for (std::uint32_t owner = 0; owner < owners.size(); ++owner) {
    write_text(out, name_heading(section, plan.dictionary.text(owners.names[owner]),
                                 descriptions_of(plan, section)) +
                        owner_columns(plan, nullptr, uses, by_owner, owner));
  }
  write_text(out, "\n");
}

void write_computed(const Plan& plan, const ColumnFacts* facts, TextWriter& out) {
  write_text(out, heading_line(section_computed) + "\n| Column | Expression |\n|---|---|\n");
  for (std::uint32_t number = 0; number < plan.columns.size(); ++number) {
    std::uint32_t record = plan.first_record[number];
    if (record == no_name || !plan.dictionary.columns[record].has_expression) {
      continue;
    }
    const Column& column = plan.dictionary.columns[record];
    {
      std::string line = "| ";
      add_column_link(line, plan, facts, column.name, true);
      write_text(out, line + " | " + cell(plan.dictionary.text(column.expression)) + " |\n");
    }
  }
}

// ---- The split document: README.md and a file for each table, form and report ----

std::string table_file_text(const Plan& plan, const ColumnFacts& facts, const Groups& rows,
                            std::uint32_t table) {
  const Dictionary& dictionary = plan.dictionary;
  TextId name = plan.tables.names[table];
  std::string text = "# <a id=\"table\"></a>Table " + markdown_text(dictionary.text(name)) +
                     "\n\n[The index](../README.md)\n\n";
  if (auto found = plan.settings.tables.find(std::string(dictionary.text(name)));
      found != plan.settings.tables.end()) {
    text += markdown_text(found->second.text) + "\n\n";
  }
  text +=
      "| Column | Type | Length | Key | Expression | Other tables | Forms | Reports | Used in "
      "the expressions of |\n|---|---|--:|---|---|---|---|---|---|\n";
  TextId last = no_text;
  for (std::uint32_t record : rows.of(table)) {
    const ColumnTable& entry = dictionary.tables[record];
    std::uint32_t column = plan.columns.find(entry.column);
    text += "| ";
    if (entry.column != last) {
      text += "<a id=\"c-";
      add_anchor_part(text, dictionary.text(entry.column));
      text += "\"></a>";
    }
    last = entry.column;
    add_markdown_text(text, dictionary.text(entry.column));
    add_column_cells(text, plan, entry.column, dictionary.text(entry.key));
    text += " |";
    add_tables(text, plan, facts, column, entry.table);
    text += " |";
    add_owners(text, plan, &facts, section_forms, facts.forms, column);
    text += " |";
    add_owners(text, plan, &facts, section_reports, facts.reports, column);
    text += " |";
    add_users(text, plan, facts, column);
    text += " |\n";
  }
  return text;
}

std::string owner_file_text(const Plan& plan, const ColumnFacts& facts, SectionNumber section,
                            const std::vector<ColumnUse>& uses, const Groups& by_owner,
                            std::uint32_t owner) {
  const Names& owners = plan.*sections[section].names;
  std::string_view name = plan.dictionary.text(owners.names[owner]);
  std::string text = std::string("# <a id=\"") + (section == section_forms ? "form" : "report") +
                     "\"></a>" + sections[section].each + " " + markdown_text(name) +
                     "\n\n[The index](../README.md)\n\n";
  if (auto found = descriptions_of(plan, section).find(std::string(name));
      found != descriptions_of(plan, section).end()) {
    text += markdown_text(found->second.text) + "\n\n";
  }
  return text + owner_columns(plan, &facts, uses, by_owner, owner);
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

void write_markdown(const Dictionary& dictionary, const Settings& settings,
                    const std::string& diagram, TextWriter& out) {
  Plan plan(dictionary, settings);
  plan_document(plan);
  ColumnFacts facts = column_facts(plan);
  make_links(plan, facts);
  write_head(plan, &facts, diagram, out);
  write_tables(plan, rows_by_table(plan), out);
  write_columns(plan, facts, out);
  write_owners(plan, section_forms, dictionary.forms, out);
  write_owners(plan, section_reports, dictionary.reports, out);
  write_computed(plan, &facts, out);
}

void write_split_markdown(const Dictionary& dictionary, const Settings& settings,
                          const std::string& diagram, const std::string& target) {
  Plan plan(dictionary, settings);
  plan.split = true;
  plan_document(plan);
  ColumnFacts facts = column_facts(plan);
  make_links(plan, facts);
  Groups rows = rows_by_table(plan);
  SiteDirectory directory;
  begin_site(directory, target);
  for (const char* name : {"tables", "forms", "reports"}) {
    make_site_directory(directory, name);
  }
  for (std::uint32_t table = 0; table < plan.tables.size(); ++table) {
    write_site_file(directory,
                    split_file(section_tables, dictionary.text(plan.tables.names[table])),
                    table_file_text(plan, facts, rows, table));
  }
  for (SectionNumber section : {section_forms, section_reports}) {
    const std::vector<ColumnUse>& uses =
        section == section_forms ? dictionary.forms : dictionary.reports;
    const Names& owners = plan.*sections[section].names;
    Groups by_owner = uses_by_owner(plan, uses, owners);
    for (std::uint32_t owner = 0; owner < owners.size(); ++owner) {
      write_site_file(directory, split_file(section, dictionary.text(owners.names[owner])),
                      owner_file_text(plan, facts, section, uses, by_owner, owner));
    }
  }
  // README.md holds the index of every table, form and report: written as it is made.
  OutputFile readme;
  begin_output(readme, directory.temporary + "/README.md");
  TextWriter out(readme);
  write_head(plan, &facts, diagram, out);
  write_computed(plan, &facts, out);
  flush_text(out);
  commit_output(readme);
  commit_site(directory);
}
