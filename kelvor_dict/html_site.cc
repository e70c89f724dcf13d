// Everything the pages say is gathered first, by numbers: the names of each kind sorted once,
// records grouped by a counting sort and each group sorted by name. The pages are then
// independent of each other and written by worker threads, each page built whole in memory and
// written in one call. No page grows with the dictionary: tables of many columns, the column
// index and the lists are split into pages of a bounded number of entries, and a row shows a
// bounded number of uses of a kind ("and 12 more").
//
// Addresses follow from names alone: table/NAME.html, form/NAME.html, report/NAME.html with
// each name as add_file_part makes it; a column's entry is columns/PREFIX.html#c-NAME, where
// PREFIX is the start of the name shared by the names of its index page, which the index
// splits by longer starts until each page holds at most a fixed number.
#include "kelvor_dict/html_site.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "kelvor_dict/html_text.h"
#include "kelvor_dict/neighbourhood.h"
#include "kelvor_dict/progress.h"
#include "kelvor_dict/record_groups.h"
#include "kelvor_dict/shown_text.h"
#include "kelvor_dict/site_assets.h"
#include "kelvor_dict/site_directory.h"
#include "kelvor_dict/table_diagram.h"
#include "parallel/workers.h"

namespace {

constexpr std::uint32_t none = no_group;
constexpr std::size_t rows_per_table_page = 500;
// The rows of a part of a table's page may take this many bytes, as row_bytes counts them;
// the rest of a page (the head, the diagram, the list of neighbours) stays well within the
// remaining fifth of 1 MiB.
constexpr std::size_t row_bytes_per_page = 800'000;
constexpr std::size_t entries_per_index_page = 400;
constexpr std::size_t entries_per_search_chunk = 2000;
constexpr std::size_t uses_shown = 30;      // of one kind in one row
constexpr std::size_t pages_per_part = 16;  // a worker's share of the pages at a time

// The names of one kind in the site's order.
struct Kind {
  std::vector<TextId> names;          // sorted
  std::vector<std::uint32_t> number;  // by text: the position in `names`, or none
};

template <typename AddAll>
Kind kind_of(const Dictionary& dictionary, AddAll&& add_all) {
  Kind kind;
  kind.number.assign(text_count(dictionary.texts), none);
  add_all([&](TextId name) {
    if (kind.number[name] == none) {
      kind.number[name] = 0;
      kind.names.push_back(name);
    }
  });
  std::sort(kind.names.begin(), kind.names.end(), [&](TextId a, TextId b) {
    return compare_folded(dictionary.text(a), dictionary.text(b)) < 0;
  });
  for (std::size_t i = 0; i < kind.names.size(); ++i) {
    kind.number[kind.names[i]] = static_cast<std::uint32_t>(i);
  }
  return kind;
}

// One page of an index: entries [begin, end) of a kind's sorted names.
struct IndexPage {
  std::string file;  // without the directory and ".html"
  std::uint32_t begin, end;
};

// The start of the name that the names of a range share, in capitals: the same for all of
// them, whatever their letter case.
std::string capital_start(std::string_view name, std::size_t length) {
  std::string start(name.substr(0, length));
  for (char& c : start) {
    c = 'a' <= c && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return start;
}

std::string start_part(std::string_view name, std::size_t length) {
  std::string part;
  add_file_part(part, capital_start(name, length));
  return part;
}

// Splits sorted names into pages of at most `most`, by their starts (letter case folded): the
// names of a range that share `depth` bytes are gathered by their next byte, and neighbouring
// groups share a page while they fit, one too big is split by its next byte in turn. A page
// is named by its start ("AB"), or its first and last ("AB-AF"); the names that are exactly
// the shared start, when there are more, have a page of their own ("AB-").
// What an index page may hold: at most entries_per_index_page entries and, when the entries'
// bytes are counted (`bytes[i]`: the first i entries' bytes), row_bytes_per_page of them.
struct PageRoom {
  std::vector<std::uint64_t> bytes;
  bool fits(std::uint32_t begin, std::uint32_t end) const {
    return end - begin <= entries_per_index_page &&
           (bytes.empty() || bytes[end] - bytes[begin] <= row_bytes_per_page);
  }
};

void split_index(const Dictionary& dictionary, const std::vector<TextId>& names,
                 std::uint32_t begin, std::uint32_t end, std::size_t depth, const PageRoom& room,
                 std::vector<IndexPage>& pages) {
  auto name = [&](std::uint32_t i) { return dictionary.text(names[i]); };
  if (room.fits(begin, end)) {
    std::string file = start_part(name(begin), depth);
    pages.push_back({file.empty() ? "-" : file, begin, end});
    return;
  }
  std::uint32_t at = begin;
  while (at < end && name(at).size() == depth) {
    ++at;
  }
  if (at > begin) {
    pages.push_back({start_part(name(begin), depth) + "-", begin, at});
  }
  auto run_end = [&](std::uint32_t from) {
    unsigned char next = folded(static_cast<unsigned char>(name(from)[depth]));
    while (from < end && folded(static_cast<unsigned char>(name(from)[depth])) == next) {
      ++from;
    }
    return from;
  };
  while (at < end) {
    std::uint32_t first_end = run_end(at);
    if (!room.fits(at, first_end)) {
      split_index(dictionary, names, at, first_end, depth + 1, room, pages);
      at = first_end;
      continue;
    }
    std::uint32_t last = at, packed_end = first_end;
    while (packed_end < end) {
      std::uint32_t next_end = run_end(packed_end);
      if (!room.fits(at, next_end)) {
        break;
      }
      last = packed_end;
      packed_end = next_end;
    }
    std::string file = start_part(name(at), depth + 1);
    if (last != at) {
      file += "-" + start_part(name(last), depth + 1);
    }
    pages.push_back({file, at, packed_end});
    at = packed_end;
  }
}

std::vector<IndexPage> index_pages(const Dictionary& dictionary, const std::vector<TextId>& names,
                                   std::vector<std::uint64_t> bytes = {}) {
  std::vector<IndexPage> pages;
  if (!names.empty()) {
    split_index(dictionary, names, 0, static_cast<std::uint32_t>(names.size()), 0,
                PageRoom{std::move(bytes)}, pages);
  }
  return pages;
}

// By position in `names`: the page it is on.
std::vector<std::uint32_t> page_of_each(const std::vector<IndexPage>& pages, std::size_t names) {
  std::vector<std::uint32_t> page(names);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::fill(page.begin() + pages[p].begin, page.begin() + pages[p].end,
              static_cast<std::uint32_t>(p));
  }
  return page;
}

enum class Owner { form, report };

struct Site {
  const Dictionary& dictionary;
  const Settings& settings;
  Kind tables, columns, forms, reports;
  std::vector<std::uint32_t> first_record;          // by column: its first column record, or none
  Groups table_rows;                                // by table: its table records, by column name
  std::vector<std::uint32_t> part_of;               // by table record: its part of the page
  std::vector<std::uint32_t> part_begins;           // by table: where its parts' starts begin
  std::vector<std::uint32_t> part_rows;             // each part's first row, table by table
  Groups column_tables;                             // by column: its table records, by table name
  Groups column_forms, column_reports;              // by column: its uses, by form or report name
  std::vector<std::pair<TextId, TextId>> computed;  // (column named, computed column)
  Groups column_users;                              // by column: computed uses, by user
  Groups form_columns, report_columns;              // by owner: its uses, by column name
  std::vector<TextId> computed_names;               // the computed columns, sorted
  std::vector<IndexPage> column_pages, table_list, form_list, report_list, computed_list;
  std::vector<std::uint32_t> column_page;  // by column: its index page
  TableGraph graph;                        // the tables' links, for their diagrams
  mutable Graphviz graphviz;               // for the diagrams Graphviz lays out

  Site(const Dictionary& of, const Settings& with);
  std::uint32_t column(TextId name) const { return columns.number[name]; }
  const Kind& owners(Owner owner) const { return owner == Owner::form ? forms : reports; }
  const std::vector<ColumnUse>& uses(Owner owner) const {
    return owner == Owner::form ? dictionary.forms : dictionary.reports;
  }
};

Kind columns_of(const Dictionary& dictionary) {
  return kind_of(dictionary, [&](auto add) {
    for (const Column& column : dictionary.columns) {
      add(column.name);
    }
    for (const ColumnTable& entry : dictionary.tables) {
      add(entry.column);
    }
    for (const auto* uses : {&dictionary.forms, &dictionary.reports}) {
      for (const ColumnUse& use : *uses) {
        add(use.column);
      }
    }
  });
}

Kind owners_of(const Dictionary& dictionary, const std::vector<ColumnUse>& uses) {
  return kind_of(dictionary, [&](auto add) {
    for (const ColumnUse& use : uses) {
      add(use.owner);
    }
  });
}

Groups uses_by_column(const Kind& columns, const std::vector<ColumnUse>& uses, const Kind& owners) {
  Groups groups(uses.size(), columns.names.size(),
                [&](std::size_t i) { return columns.number[uses[i].column]; });
  sort_each_group(groups, [&](std::uint32_t i) { return owners.number[uses[i].owner]; });
  return groups;
}

Groups uses_by_owner(const Kind& columns, const std::vector<ColumnUse>& uses, const Kind& owners) {
  Groups groups(uses.size(), owners.names.size(),
                [&](std::size_t i) { return owners.number[uses[i].owner]; });
  sort_each_group(groups, [&](std::uint32_t i) { return columns.number[uses[i].column]; });
  return groups;
}

// How many bytes a text takes in a page, escaped.
std::size_t html_bytes(std::string_view text) {
  std::size_t bytes = 0;
  for (char c : text) {
    bytes += c == '&' || c == '\''                         ? 5
             : c == '<' || c == '>'                        ? 4
             : c == '"'                                    ? 6
             : control_byte(static_cast<unsigned char>(c)) ? 3
                                                           : 1;
  }
  return bytes;
}

// At least the bytes of a column's lists of uses in a row, as they are cut, each link with its
// address (names in file names at most three times as long).
std::size_t uses_bytes(const Site& site, std::uint32_t column) {
  const Dictionary& dictionary = site.dictionary;
  std::size_t name = dictionary.text(site.columns.names[column]).size();
  std::size_t bytes = 0;
  auto list = [&](std::span<const std::uint32_t> items, auto&& text_of, std::size_t per) {
    for (std::uint32_t item : items.first(std::min(items.size(), std::size_t{uses_shown} + 1))) {
      std::string_view text = text_of(item);
      bytes += per + 4 * text.size() + html_bytes(text);
    }
  };
  list(
      site.column_tables.of(column),
      [&](std::uint32_t i) { return dictionary.text(dictionary.tables[i].table); }, 60 + 3 * name);
  list(
      site.column_forms.of(column),
      [&](std::uint32_t i) { return dictionary.text(dictionary.forms[i].owner); }, 40);
  list(
      site.column_reports.of(column),
      [&](std::uint32_t i) { return dictionary.text(dictionary.reports[i].owner); }, 40);
  list(
      site.column_users.of(column),
      [&](std::uint32_t i) { return dictionary.text(site.computed[i].second); }, 60);
  return bytes;
}

// At least the bytes of a column's row, its uses but for `uses`: every cell's text escaped.
std::size_t column_row_bytes(const Site& site, std::uint32_t column) {
  const Dictionary& dictionary = site.dictionary;
  std::size_t bytes = 400 + 16 * dictionary.text(site.columns.names[column]).size();
  if (std::uint32_t first = site.first_record[column]; first != none) {
    const Column& definition = dictionary.columns[first];
    bytes += html_bytes(dictionary.text(definition.type)) +
             html_bytes(dictionary.text(definition.length)) +
             html_bytes(dictionary.text(definition.expression));
  }
  return bytes + uses_bytes(site, column);
}

std::size_t row_bytes(const Site& site, std::uint32_t record) {
  const ColumnTable& entry = site.dictionary.tables[record];
  return column_row_bytes(site, site.columns.number[entry.column]) +
         html_bytes(site.dictionary.text(entry.key));
}

// Each table's page in parts of at most rows_per_table_page rows and row_bytes_per_page
// bytes of rows; a row bigger than that alone is a part of its own.
void split_table_pages(Site& site) {
  site.part_begins.reserve(site.tables.names.size() + 1);
  for (std::uint32_t table = 0; table < site.tables.names.size(); ++table) {
    site.part_begins.push_back(static_cast<std::uint32_t>(site.part_rows.size()));
    site.part_rows.push_back(0);
    std::size_t rows = 0, bytes = 0;
    std::uint32_t row = 0;
    for (std::uint32_t record : site.table_rows.of(table)) {
      std::size_t size = row_bytes(site, record);
      if (rows > 0 && (rows == rows_per_table_page || bytes + size > row_bytes_per_page)) {
        site.part_rows.push_back(row);
        rows = bytes = 0;
      }
      site.part_of[record] =
          static_cast<std::uint32_t>(site.part_rows.size() - 1 - site.part_begins.back());
      ++rows;
      bytes += size;
      ++row;
    }
  }
  site.part_begins.push_back(static_cast<std::uint32_t>(site.part_rows.size()));
}

// The bytes of the first i entries of an index of columns, for each i: each entry its row of
// the column index, or (`whole` false) its expression and 200 bytes.
std::vector<std::uint64_t> entry_bytes(const Site& site, const std::vector<TextId>& names,
                                       bool whole) {
  std::vector<std::uint64_t> bytes(names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::uint32_t column = site.columns.number[names[i]];
    std::uint32_t record = site.first_record[column];
    std::string_view expression =
        record == none ? "" : site.dictionary.text(site.dictionary.columns[record].expression);
    bytes[i + 1] =
        bytes[i] + (whole ? column_row_bytes(site, column) : 200 + html_bytes(expression));
  }
  return bytes;
}

Site::Site(const Dictionary& of, const Settings& with)
    : dictionary(of),
      settings(with),
      tables(kind_of(of,
                     [&](auto add) {
                       for (const ColumnTable& entry : of.tables) {
                         add(entry.table);
                       }
                     })),
      columns(columns_of(of)),
      forms(owners_of(of, of.forms)),
      reports(owners_of(of, of.reports)),
      first_record(columns.names.size(), none),
      table_rows(of.tables.size(), tables.names.size(),
                 [&](std::size_t i) { return tables.number[of.tables[i].table]; }),
      part_of(of.tables.size()),
      column_tables(of.tables.size(), columns.names.size(),
                    [&](std::size_t i) { return columns.number[of.tables[i].column]; }),
      column_forms(uses_by_column(columns, of.forms, forms)),
      column_reports(uses_by_column(columns, of.reports, reports)),
      computed(expression_uses_of(of)),
      column_users(computed.size(), columns.names.size(),
                   [&](std::size_t i) { return columns.number[computed[i].first]; }),
      form_columns(uses_by_owner(columns, of.forms, forms)),
      report_columns(uses_by_owner(columns, of.reports, reports)) {
  for (std::size_t record = of.columns.size(); record-- > 0;) {
    first_record[column(of.columns[record].name)] = static_cast<std::uint32_t>(record);
  }
  sort_each_group(table_rows, [&](std::uint32_t i) { return column(of.tables[i].column); });
  sort_each_group(column_tables,
                  [&](std::uint32_t i) { return tables.number[of.tables[i].table]; });
  sort_each_group(column_users, [&](std::uint32_t i) { return column(computed[i].second); });
  split_table_pages(*this);
  for (TextId name : columns.names) {
    std::uint32_t record = first_record[column(name)];
    if (record != none && of.columns[record].has_expression) {
      computed_names.push_back(name);
    }
  }
  column_pages = index_pages(of, columns.names, entry_bytes(*this, columns.names, true));
  column_page = page_of_each(column_pages, columns.names.size());
  table_list = index_pages(of, tables.names);
  form_list = index_pages(of, forms.names);
  report_list = index_pages(of, reports.names);
  computed_list = index_pages(of, computed_names, entry_bytes(*this, computed_names, false));
  graph = table_graph(of);
}

// ---- Pieces of pages ----

void add_name(std::string& out, std::string_view name) {
  add_html(out, shown_name(name));
}

std::string file_part(std::string_view name) {
  std::string part;
  add_file_part(part, name);
  return part;
}

std::size_t table_parts(const Site& site, std::uint32_t table) {
  return site.part_begins[table + 1] - site.part_begins[table];
}

// The file of part `part` (from 0) of a table's page, within table/.
std::string table_file(const Site& site, std::uint32_t table, std::size_t part) {
  std::string file = file_part(site.dictionary.text(site.tables.names[table]));
  if (part > 0) {
    file += "-" + std::to_string(part + 1);
  }
  return file + ".html";
}

void add_link(std::string& out, std::string_view href, std::string_view name) {
  out += "<a href=\"";
  out += href;
  out += "\">";
  add_name(out, name);
  out += "</a>";
}

// The column's entry in the column index, from a page at `root` (one directory down unless
// said).
void add_column_link(std::string& out, const Site& site, TextId name,
                     std::string_view root = "../") {
  std::uint32_t number = site.column(name);
  std::string href = std::string(root) + "columns/" +
                     site.column_pages[site.column_page[number]].file + ".html#c-";
  add_file_part(href, site.dictionary.text(name));
  add_link(out, href, site.dictionary.text(name));
}

// The row of a table record on its table's page, from a page one directory down (`from` "table/"
// when that page is itself a table's).
std::string row_href(const Site& site, std::uint32_t record, std::string_view from) {
  const ColumnTable& entry = site.dictionary.tables[record];
  std::uint32_t table = site.tables.number[entry.table];
  std::string href =
      (from == "table/" ? "" : "../table/") + table_file(site, table, site.part_of[record]);
  href += "#c-";
  add_file_part(href, site.dictionary.text(entry.column));
  return href;
}

void add_owner_link(std::string& out, Owner owner, std::string_view name) {
  std::string href = owner == Owner::form ? "../form/" : "../report/";
  add_file_part(href, name);
  add_link(out, href + ".html", name);
}

// A list of at most uses_shown links, then how many more there are.
template <typename AddOne>
void add_bounded_list(std::string& out, std::size_t count, AddOne&& add_one) {
  std::size_t shown = std::min(count, uses_shown);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) {
      out += ", ";
    }
    add_one(i);
  }
  if (count > shown) {
    out += " and " + std::to_string(count - shown) + " more";
  }
}

// The items of a group with those of the same name as the one before left out: a form that
// uses a column twice is named once.
template <typename NameOf>
std::vector<std::uint32_t> distinct(std::span<const std::uint32_t> items, NameOf&& name_of) {
  std::vector<std::uint32_t> kept;
  for (std::uint32_t item : items) {
    if (kept.empty() || name_of(kept.back()) != name_of(item)) {
      kept.push_back(item);
    }
  }
  return kept;
}

void add_owners_cell(std::string& out, const Site& site, Owner owner, std::uint32_t column) {
  const std::vector<ColumnUse>& uses = site.uses(owner);
  const Groups& groups = owner == Owner::form ? site.column_forms : site.column_reports;
  std::vector<std::uint32_t> kept =
      distinct(groups.of(column), [&](std::uint32_t i) { return uses[i].owner; });
  out += "<td>";
  add_bounded_list(out, kept.size(), [&](std::size_t i) {
    add_owner_link(out, owner, site.dictionary.text(uses[kept[i]].owner));
  });
  out += "</td>";
}

void add_users_cell(std::string& out, const Site& site, std::uint32_t column) {
  std::vector<std::uint32_t> kept = distinct(
      site.column_users.of(column), [&](std::uint32_t i) { return site.computed[i].second; });
  out += "<td>";
  add_bounded_list(out, kept.size(), [&](std::size_t i) {
    add_column_link(out, site, site.computed[kept[i]].second);
  });
  out += "</td>";
}

// The tables of a column, each with its key marker, but the one named (none: all of them).
void add_tables_cell(std::string& out, const Site& site, std::uint32_t column, TextId but,
                     std::string_view from = "") {
  const Dictionary& dictionary = site.dictionary;
  std::vector<std::uint32_t> kept;
  for (std::uint32_t record : distinct(site.column_tables.of(column), [&](std::uint32_t i) {
         return dictionary.tables[i].table;
       })) {
    if (dictionary.tables[record].table != but) {
      kept.push_back(record);
    }
  }
  out += "<td>";
  add_bounded_list(out, kept.size(), [&](std::size_t i) {
    const ColumnTable& entry = dictionary.tables[kept[i]];
    add_link(out, row_href(site, kept[i], from), dictionary.text(entry.table));
    if (!dictionary.text(entry.key).empty()) {
      out += " (";
      add_html(out, dictionary.text(entry.key));
      out += ')';
    }
  });
  out += "</td>";
}

void add_cell(std::string& out, std::string_view text, const char* tag = "td") {
  out += '<';
  out += tag;
  out += '>';
  add_html(out, text);
  out += "</";
  out += tag;
  out += '>';
}

void add_expression_cell(std::string& out, const Site& site, std::uint32_t record) {
  out += "<td>";
  if (record != none && site.dictionary.columns[record].has_expression) {
    out += "<code>";
    add_html(out, site.dictionary.text(site.dictionary.columns[record].expression));
    out += "</code>";
  }
  out += "</td>";
}

// A column's type and length: of its first column record, empty when it has none.
void add_type_cells(std::string& out, const Site& site, std::uint32_t record) {
  const Column* column = record == none ? nullptr : &site.dictionary.columns[record];
  add_cell(out, column ? site.dictionary.text(column->type) : "");
  add_cell(out, column ? site.dictionary.text(column->length) : "");
}

std::string_view description_of(const std::map<std::string, Located>& descriptions,
                                std::string_view name) {
  auto found = descriptions.find(std::string(name));
  return found == descriptions.end() ? std::string_view() : std::string_view(found->second.text);
}

void add_description(std::string& out, std::string_view description) {
  if (!description.empty()) {
    out += "<p class=\"description\">";
    add_html(out, description);
    out += "</p>\n";
  }
}

// The start of every page: `root` leads from the page back to the site's top.
void begin_page(std::string& out, std::string_view root, std::string_view title) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += title;
  out += " \xC2\xB7 Data dictionary</title>\n<link rel=\"icon\" href=\"data:,\">\n";
  out += "<link rel=\"stylesheet\" href=\"";
  out += root;
  out += "style.css\">\n</head>\n<body>\n<header>\n<a class=\"home\" href=\"";
  out += root;
  out += "index.html\">Data dictionary</a>\n";
  out += "<form class=\"search\" role=\"search\" hidden data-root=\"";
  out += root;
  out +=
      "\">\n<input type=\"search\" aria-label=\"Find a name\" placeholder=\"Find a "
      "table, column, form or report\" autocomplete=\"off\" spellcheck=\"false\">\n";
  out += "<div class=\"answers\"></div>\n</form>\n</header>\n<main>\n";
}

void end_page(std::string& out, std::string_view root) {
  out += "</main>\n<script src=\"";
  out += root;
  out += "search-data.js\"></script>\n<script src=\"";
  out += root;
  out += "search.js\"></script>\n</body>\n</html>\n";
}

std::string title_of(const char* kind, std::string_view name) {
  std::string title = kind;
  title += ' ';
  add_name(title, name);
  return title;
}

// ---- Table pages ----

// The relations kelvor-dict.yml gives the table, to or from another.
void add_relations(std::string& out, const Site& site, std::uint32_t table) {
  std::string_view name = site.dictionary.text(site.tables.names[table]);
  bool any = false;
  for (const Relation& relation : site.settings.relations) {
    bool from = relation.from.text == name, to = relation.to.text == name;
    if (!from && !to) {
      continue;
    }
    out += any ? "" : "<p>Related by the settings:</p>\n<ul class=\"relations\">\n";
    any = true;
    const std::string& other = from ? relation.to.text : relation.from.text;
    out += from ? "<li>to " : "<li>from ";
    std::string href;
    add_file_part(href, other);
    add_link(out, href + ".html", other);
    const char* separator = " through ";
    for (const Located& column : relation.columns) {
      out += separator;
      add_name(out, column.text);
      separator = ", ";
    }
    if (!relation.description.empty()) {
      out += ": ";
      add_html(out, relation.description);
    }
    out += "</li>\n";
  }
  out += any ? "</ul>\n" : "";
}

// Where the table's diagram goes, with the list of the tables it draws, which serves without
// it: each with its distance and the columns of its lines, then what the diagram leaves out.
void add_neighbours(std::string& out, const Site& site, std::uint32_t table) {
  const Dictionary& dictionary = site.dictionary;
  TableNode centre = site.graph.node_of[site.tables.names[table]];
  Neighbourhood near = neighbourhood_of(site.graph, centre, 1);
  auto table_link = [&](TableNode node) {
    std::string href;
    add_file_part(href, dictionary.text(site.graph.names[node]));
    add_link(out, href + ".html", dictionary.text(site.graph.names[node]));
  };
  out +=
      "<figure class=\"diagram\" id=\"diagram\">\n<figcaption>Neighbour tables (sharing a "
      "key column)</figcaption>\n";
  if (near.tables.size() > 1) {
    SvgOptions options;
    options.link_of_table = [&](TableNode node) {
      std::string href;
      add_file_part(href, dictionary.text(site.graph.names[node]));
      return href + ".html";
    };
    out += table_diagram_svg(site.graphviz, dictionary, site.graph, near, options);
    out += '\n';
  }
  if (near.tables.size() < 2) {
    out += "<p>None.</p>\n";
  } else {
    out += "<ul class=\"neighbours\">\n";
    for (TableNode node : std::span(near.tables).subspan(1)) {
      out += "<li>";
      table_link(node);
      const char* separator = " through ";
      for (const DiagramEdge& edge : near.edges) {
        if ((edge.from == centre && edge.to == node) || (edge.to == centre && edge.from == node)) {
          for (TextId column : edge.columns) {
            out += separator;
            add_name(out, dictionary.text(column));
            separator = ", ";
          }
        }
      }
      out += "</li>\n";
    }
    out += "</ul>\n";
  }
  if (near.more_tables > 0) {
    out += "<p>And " + std::string(near.more_exact ? "" : "at least ") +
           std::to_string(near.more_tables) + " more tables:";
    const char* separator = " ";
    for (TableNode node : near.left_out) {
      out += separator;
      table_link(node);
      separator = ", ";
    }
    out += near.left_out.size() < near.more_tables ? ", \xE2\x80\xA6</p>\n" : ".</p>\n";
  }
  add_relations(out, site, table);
  for (const CommonColumn& common : near.common) {
    out += "<p>";
    add_name(out, dictionary.text(common.column));
    out += " stands in " + std::to_string(common.tables) + " tables, keyed in " +
           std::to_string(common.keyed) + ": too common to join them.</p>\n";
  }
  out += "</figure>\n";
}

void add_parts_nav(std::string& out, const Site& site, std::uint32_t table, std::size_t part) {
  std::size_t parts = table_parts(site, table);
  if (parts < 2) {
    return;
  }
  out += "<nav class=\"parts\">Part " + std::to_string(part + 1) + " of " + std::to_string(parts) +
         ":";
  for (std::size_t p = 0; p < parts; ++p) {
    out += ' ';
    if (p == part) {
      out += std::to_string(p + 1);
    } else {
      out += "<a href=\"" + table_file(site, table, p) + "\">" + std::to_string(p + 1) + "</a>";
    }
  }
  out += "</nav>\n";
}

std::string table_page(const Site& site, std::uint32_t table, std::size_t part) {
  const Dictionary& dictionary = site.dictionary;
  TextId name = site.tables.names[table];
  std::span<const std::uint32_t> rows = site.table_rows.of(table);
  std::string out;
  begin_page(out, "../", title_of("Table", dictionary.text(name)));
  out += "<h1 id=\"table\">Table ";
  add_name(out, dictionary.text(name));
  out += "</h1>\n";
  add_description(out, description_of(site.settings.tables, dictionary.text(name)));
  out +=
      "<p>" + std::to_string(rows.size()) + (rows.size() == 1 ? " column" : " columns") + ".</p>\n";
  add_parts_nav(out, site, table, part);
  out +=
      "<table class=\"columns\">\n<thead><tr><th>Column</th><th>Type</th><th>Length</th>"
      "<th>Key</th><th>Expression</th><th>Other tables</th><th>Forms</th><th>Reports</th>"
      "<th>Used in the expressions of</th></tr></thead>\n<tbody>\n";
  std::uint32_t at = site.part_begins[table] + static_cast<std::uint32_t>(part);
  std::size_t first = site.part_rows[at];
  std::size_t last = part + 1 < table_parts(site, table) ? site.part_rows[at + 1] : rows.size();
  for (std::size_t row = first; row < last; ++row) {
    const ColumnTable& entry = dictionary.tables[rows[row]];
    std::uint32_t column = site.column(entry.column);
    bool repeated = row > first && dictionary.tables[rows[row - 1]].column == entry.column;
    out += repeated ? "<tr>" : "<tr id=\"c-" + file_part(dictionary.text(entry.column)) + "\">";
    out += "<th>";
    add_column_link(out, site, entry.column);
    out += "</th>";
    add_type_cells(out, site, site.first_record[column]);
    add_cell(out, dictionary.text(entry.key));
    add_expression_cell(out, site, site.first_record[column]);
    add_tables_cell(out, site, column, entry.table, "table/");
    add_owners_cell(out, site, Owner::form, column);
    add_owners_cell(out, site, Owner::report, column);
    add_users_cell(out, site, column);
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  add_neighbours(out, site, table);
  end_page(out, "../");
  return out;
}

// ---- Form and report pages ----

std::string owner_page(const Site& site, Owner owner, std::uint32_t number) {
  const Dictionary& dictionary = site.dictionary;
  const std::vector<ColumnUse>& uses = site.uses(owner);
  TextId name = site.owners(owner).names[number];
  const Groups& groups = owner == Owner::form ? site.form_columns : site.report_columns;
  const char* kind = owner == Owner::form ? "Form" : "Report";
  std::string out;
  begin_page(out, "../", title_of(kind, dictionary.text(name)));
  out += owner == Owner::form ? "<h1 id=\"form\">" : "<h1 id=\"report\">";
  out += kind;
  out += ' ';
  add_name(out, dictionary.text(name));
  out += "</h1>\n";
  add_description(out,
                  description_of(owner == Owner::form ? site.settings.forms : site.settings.reports,
                                 dictionary.text(name)));
  std::vector<std::uint32_t> kept =
      distinct(groups.of(number), [&](std::uint32_t i) { return uses[i].column; });
  out += "<p>" + std::to_string(kept.size()) + (kept.size() == 1 ? " column" : " columns") +
         ".</p>\n<table class=\"columns\">\n<thead><tr><th>Column</th><th>Type</th>"
         "<th>Length</th><th>Tables</th></tr></thead>\n<tbody>\n";
  for (std::uint32_t use : kept) {
    std::uint32_t column = site.column(uses[use].column);
    out += "<tr id=\"c-" + file_part(dictionary.text(uses[use].column)) + "\"><th>";
    add_column_link(out, site, uses[use].column);
    out += "</th>";
    add_type_cells(out, site, site.first_record[column]);
    add_tables_cell(out, site, column, no_text);
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  end_page(out, "../");
  return out;
}

// ---- The column index and the lists ----

// "ABC - ABZ": the first and the last name of an index page.
std::string page_range(const Dictionary& dictionary, const std::vector<TextId>& names,
                       const IndexPage& page) {
  std::string range;
  add_name(range, dictionary.text(names[page.begin]));
  if (page.end - page.begin > 1) {
    range += " \xE2\x80\x93 ";
    add_name(range, dictionary.text(names[page.end - 1]));
  }
  return range;
}

void add_index_nav(std::string& out, const Dictionary& dictionary, const std::vector<TextId>& names,
                   const std::vector<IndexPage>& pages, std::size_t page,
                   const std::string& prefix) {
  out += "<nav class=\"pages\">";
  if (page > 0) {
    out += "<a rel=\"prev\" href=\"" + prefix + pages[page - 1].file + ".html\">\xE2\x86\x90 " +
           page_range(dictionary, names, pages[page - 1]) + "</a> ";
  }
  out += "<a href=\"../index.html\">all pages</a>";
  if (page + 1 < pages.size()) {
    out += " <a rel=\"next\" href=\"" + prefix + pages[page + 1].file + ".html\">" +
           page_range(dictionary, names, pages[page + 1]) + " \xE2\x86\x92</a>";
  }
  out += "</nav>\n";
}

std::string column_index_page(const Site& site, std::size_t page) {
  const Dictionary& dictionary = site.dictionary;
  const IndexPage& on = site.column_pages[page];
  std::string range = page_range(dictionary, site.columns.names, on);
  std::string out;
  begin_page(out, "../", "Columns " + range);
  out += "<h1>Columns " + range + "</h1>\n";
  add_index_nav(out, dictionary, site.columns.names, site.column_pages, page, "");
  out +=
      "<table class=\"columns\">\n<thead><tr><th>Column</th><th>Type</th><th>Length</th>"
      "<th>Expression</th><th>Tables</th><th>Forms</th><th>Reports</th>"
      "<th>Used in the expressions of</th></tr></thead>\n<tbody>\n";
  for (std::uint32_t column = on.begin; column < on.end; ++column) {
    TextId name = site.columns.names[column];
    out += "<tr id=\"c-" + file_part(dictionary.text(name)) + "\">";
    add_cell(out, shown_name(dictionary.text(name)), "th");
    add_type_cells(out, site, site.first_record[column]);
    add_expression_cell(out, site, site.first_record[column]);
    add_tables_cell(out, site, column, no_text);
    add_owners_cell(out, site, Owner::form, column);
    add_owners_cell(out, site, Owner::report, column);
    add_users_cell(out, site, column);
    out += "</tr>\n";
    std::string_view description = description_of(site.settings.columns, dictionary.text(name));
    if (!description.empty()) {
      out += "<tr class=\"description\"><td colspan=\"8\">";
      add_html(out, description);
      out += "</td></tr>\n";
    }
  }
  out += "</tbody>\n</table>\n";
  end_page(out, "../");
  return out;
}

// The lists of the index page and of its list pages.
enum class List { tables, forms, reports, computed };

struct ListOf {
  const char* heading;
  const char* file;  // the list pages' names start with it
  const std::vector<TextId>& names;
  const std::vector<IndexPage>& pages;
};

ListOf list_of(const Site& site, List list) {
  switch (list) {
    case List::tables:
      return {"Tables", "tables", site.tables.names, site.table_list};
    case List::forms:
      return {"Forms", "forms", site.forms.names, site.form_list};
    case List::reports:
      return {"Reports", "reports", site.reports.names, site.report_list};
    case List::computed:
      break;
  }
  return {"Computed columns", "computed", site.computed_names, site.computed_list};
}

// The entries [begin, end) of a list, linked from a page at `root`.
void add_list_entries(std::string& out, const Site& site, List list, const IndexPage& page,
                      std::string_view root) {
  const Dictionary& dictionary = site.dictionary;
  const std::vector<TextId>& names = list_of(site, list).names;
  if (list == List::computed) {
    out +=
        "<table class=\"computed\">\n<thead><tr><th>Column</th><th>Expression</th></tr>"
        "</thead>\n<tbody>\n";
    for (std::uint32_t i = page.begin; i < page.end; ++i) {
      out += "<tr><th>";
      add_column_link(out, site, names[i], root);
      out += "</th>";
      add_expression_cell(out, site, site.first_record[site.column(names[i])]);
      out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
    return;
  }
  out += "<ul class=\"names\">\n";
  for (std::uint32_t i = page.begin; i < page.end; ++i) {
    std::string href(root);
    href += list == List::tables ? "table/" : list == List::forms ? "form/" : "report/";
    add_file_part(href, dictionary.text(names[i]));
    out += "<li>";
    add_link(out, href + ".html", dictionary.text(names[i]));
    std::size_t count = list == List::tables  ? site.table_rows.of(i).size()
                        : list == List::forms ? site.form_columns.of(i).size()
                                              : site.report_columns.of(i).size();
    out += " <span class=\"count\">(" + std::to_string(count) + ")</span></li>\n";
  }
  out += "</ul>\n";
}

std::string list_page(const Site& site, List list, std::size_t page) {
  ListOf of = list_of(site, list);
  std::string range = page_range(site.dictionary, of.names, of.pages[page]);
  std::string out;
  begin_page(out, "../", std::string(of.heading) + " " + range);
  out += "<h1>" + std::string(of.heading) + " " + range + "</h1>\n";
  add_index_nav(out, site.dictionary, of.names, of.pages, page, std::string(of.file) + "-");
  add_list_entries(out, site, list, of.pages[page], "../");
  end_page(out, "../");
  return out;
}

// ---- The index page ----

void add_summary(std::string& out, const Site& site) {
  out += "<h2 id=\"summary\">Summary</h2>\n<table class=\"summary\">\n<tbody>\n";
  auto row = [&](const char* what, std::size_t count) {
    out += "<tr><th>";
    out += what;
    out += "</th><td>" + std::to_string(count) + "</td></tr>\n";
  };
  row("Columns", site.columns.names.size());
  row("Computed columns", site.computed_names.size());
  row("Tables", site.tables.names.size());
  row("Forms", site.forms.names.size());
  row("Reports", site.reports.names.size());
  out += "</tbody>\n</table>\n";
}

// Every key marker the tables use, with what it says and how often it stands.
void add_legend(std::string& out, const Site& site) {
  const Dictionary& dictionary = site.dictionary;
  std::vector<std::size_t> counts(text_count(dictionary.texts));
  std::vector<TextId> keys;
  for (const ColumnTable& entry : dictionary.tables) {
    if (counts[entry.key]++ == 0) {
      keys.push_back(entry.key);
    }
  }
  std::vector<std::pair<std::string_view, std::size_t>> markers;
  for (TextId key : keys) {
    markers.emplace_back(dictionary.text(key), counts[key]);
  }
  std::sort(markers.begin(), markers.end());
  out +=
      "<h2 id=\"legend\">Key markers</h2>\n<table class=\"legend\">\n<thead><tr><th>Marker"
      "</th><th>Meaning</th><th>Columns of tables marked</th></tr></thead>\n<tbody>\n";
  for (const auto& [marker, count] : markers) {
    const char* meaning = marker.empty()  ? "no key"
                          : marker == "U" ? "a unique key: the table the column identifies"
                          : marker == "K" ? "a key (an indexed column)"
                                          : "as R:BASE marks it";
    out += "<tr>";
    add_cell(out, marker.empty() ? "(blank)" : marker);
    out += "<td>";
    out += meaning;
    out += "</td><td>" + std::to_string(count) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

// A list on the index page: its entries when they fit one page, else its pages.
void add_index_list(std::string& out, const Site& site, List list, const char* id) {
  ListOf of = list_of(site, list);
  out += "<h2 id=\"";
  out += id;
  out += "\">" + std::string(of.heading) + "</h2>\n";
  if (of.pages.empty()) {
    out += "<p>None.</p>\n";
  } else if (of.pages.size() == 1) {
    add_list_entries(out, site, list, of.pages[0], "");
  } else {
    out += "<ul class=\"pages\">\n";
    for (const IndexPage& page : of.pages) {
      out += "<li><a href=\"list/" + std::string(of.file) + "-" + page.file + ".html\">" +
             page_range(site.dictionary, of.names, page) + "</a></li>\n";
    }
    out += "</ul>\n";
  }
}

std::string index_page(const Site& site) {
  std::string out;
  begin_page(out, "", "Index");
  out += "<h1>Data dictionary</h1>\n";
  add_summary(out, site);
  add_legend(out, site);
  add_index_list(out, site, List::tables, "tables");
  add_index_list(out, site, List::forms, "forms");
  add_index_list(out, site, List::reports, "reports");
  add_index_list(out, site, List::computed, "computed");
  out += "<h2 id=\"columns\">Column index</h2>\n";
  if (site.column_pages.empty()) {
    out += "<p>None.</p>\n";
  } else {
    out += "<ul class=\"pages\">\n";
    for (const IndexPage& page : site.column_pages) {
      out += "<li><a href=\"columns/" + page.file + ".html\">" +
             page_range(site.dictionary, site.columns.names, page) + "</a></li>\n";
    }
    out += "</ul>\n";
  }
  end_page(out, "");
  return out;
}

// ---- The search index ----

// Every name of the site, sorted, each with what it names: 0 a table, 1 a form, 2 a report,
// 3 + p a column on index page p. The page script finds a name's address from these.
struct SearchEntry {
  TextId name;
  std::uint32_t code;
};

std::vector<SearchEntry> search_entries(const Site& site) {
  std::vector<SearchEntry> entries;
  entries.reserve(site.tables.names.size() + site.columns.names.size() + site.forms.names.size() +
                  site.reports.names.size());
  auto add_kind = [&](const Kind& kind, std::uint32_t code) {
    for (TextId name : kind.names) {
      entries.push_back({name, code});
    }
  };
  add_kind(site.tables, 0);
  add_kind(site.forms, 1);
  add_kind(site.reports, 2);
  for (std::size_t i = 0; i < site.columns.names.size(); ++i) {
    entries.push_back({site.columns.names[i], 3 + site.column_page[i]});
  }
  std::stable_sort(entries.begin(), entries.end(), [&](const SearchEntry& a, const SearchEntry& b) {
    return compare_folded(site.dictionary.text(a.name), site.dictionary.text(b.name)) < 0;
  });
  return entries;
}

std::string folded_text(std::string_view text) {
  std::string fold(text);
  for (char& c : fold) {
    c = static_cast<char>(folded(static_cast<unsigned char>(c)));
  }
  return fold;
}

std::string search_data(const Site& site, const std::vector<SearchEntry>& entries) {
  std::string out =
      "// The search index's chunks: the first name of each, letter case folded.\n"
      "var kelvorSearchData = {\n\"starts\": [";
  for (std::size_t at = 0; at < entries.size(); at += entries_per_search_chunk) {
    out += at == 0 ? "" : ",";
    add_js_string(out, folded_text(site.dictionary.text(entries[at].name)));
  }
  out += "],\n\"pages\": [";
  for (std::size_t p = 0; p < site.column_pages.size(); ++p) {
    out += p == 0 ? "" : ",";
    add_js_string(out, site.column_pages[p].file);
  }
  out += "]\n};\n";
  return out;
}

std::string search_chunk(const Site& site, const std::vector<SearchEntry>& entries,
                         std::size_t chunk) {
  std::string out = "kelvorSearchChunk(" + std::to_string(chunk) + ", [";
  std::size_t first = chunk * entries_per_search_chunk;
  std::size_t last = std::min(entries.size(), first + entries_per_search_chunk);
  for (std::size_t i = first; i < last; ++i) {
    out += i == first ? "" : ",";
    add_js_string(out, site.dictionary.text(entries[i].name));
    out += ',' + std::to_string(entries[i].code);
  }
  out += "]);\n";
  return out;
}

// ---- Writing ----

// One file to write: what it is and which.
enum class Job : std::uint8_t { table, form, report, columns, list, search };
struct Task {
  Job job;
  std::uint8_t list;
  std::uint32_t number, part;
};

std::vector<Task> tasks_of(const Site& site, std::size_t chunks) {
  std::vector<Task> tasks;
  for (std::uint32_t table = 0; table < site.tables.names.size(); ++table) {
    for (std::size_t part = 0; part < table_parts(site, table); ++part) {
      tasks.push_back({Job::table, 0, table, static_cast<std::uint32_t>(part)});
    }
  }
  auto add_all = [&](Job job, std::size_t count, std::uint8_t list = 0) {
    for (std::uint32_t i = 0; i < count; ++i) {
      tasks.push_back({job, list, i, 0});
    }
  };
  add_all(Job::form, site.forms.names.size());
  add_all(Job::report, site.reports.names.size());
  add_all(Job::columns, site.column_pages.size());
  for (List list : {List::tables, List::forms, List::reports, List::computed}) {
    add_all(Job::list, list_of(site, list).pages.size(), static_cast<std::uint8_t>(list));
  }
  add_all(Job::search, chunks);
  return tasks;
}

void write_task(const Site& site, const std::vector<SearchEntry>& entries,
                const SiteDirectory& directory, const Task& task) {
  const Dictionary& dictionary = site.dictionary;
  switch (task.job) {
    case Job::table:
      write_site_file(directory, "table/" + table_file(site, task.number, task.part),
                      table_page(site, task.number, task.part));
      return;
    case Job::form:
    case Job::report: {
      Owner owner = task.job == Job::form ? Owner::form : Owner::report;
      std::string name = owner == Owner::form ? "form/" : "report/";
      add_file_part(name, dictionary.text(site.owners(owner).names[task.number]));
      write_site_file(directory, name + ".html", owner_page(site, owner, task.number));
      return;
    }
    case Job::columns:
      write_site_file(directory, "columns/" + site.column_pages[task.number].file + ".html",
                      column_index_page(site, task.number));
      return;
    case Job::list: {
      auto list = static_cast<List>(task.list);
      ListOf of = list_of(site, list);
      write_site_file(directory,
                      "list/" + std::string(of.file) + "-" + of.pages[task.number].file + ".html",
                      list_page(site, list, task.number));
      return;
    }
    case Job::search:
      write_site_file(directory, "search/" + std::to_string(task.number) + ".js",
                      search_chunk(site, entries, task.number));
      return;
  }
}

void write_pages(const Site& site, const std::vector<SearchEntry>& entries,
                 const SiteDirectory& directory, Progress* progress) {
  std::size_t chunks = (entries.size() + entries_per_search_chunk - 1) / entries_per_search_chunk;
  std::vector<Task> tasks = tasks_of(site, chunks);
  if (progress != nullptr) {
    progress_begin(*progress, "writing pages", tasks.size(), ProgressUnit::pages);
  }
  std::mutex counting;  // the parts count their pages from every thread
  Workers workers;
  workers_start(workers, workers_for_this_machine(64));
  workers_run(workers, (tasks.size() + pages_per_part - 1) / pages_per_part, [&](std::size_t part) {
    std::size_t first = part * pages_per_part,
                last = std::min(tasks.size(), first + pages_per_part);
    for (std::size_t i = first; i < last; ++i) {
      write_task(site, entries, directory, tasks[i]);
    }
    if (progress != nullptr) {
      std::lock_guard lock(counting);
      progress_add(*progress, last - first);
    }
  });
  workers_wait(workers);
}

}  // namespace

void write_html_site(const Dictionary& dictionary, const Settings& settings,
                     const std::string& target, Progress* progress) {
  Site site(dictionary, settings);
  std::vector<SearchEntry> entries = search_entries(site);
  SiteDirectory directory;
  begin_site(directory, target);
  for (const char* name : {"table", "form", "report", "columns", "list", "search"}) {
    make_site_directory(directory, name);
  }
  write_pages(site, entries, directory, progress);
  write_site_file(directory, "index.html", index_page(site));
  write_site_file(directory, "search-data.js", search_data(site, entries));
  write_site_file(directory, "search.js", site_script);
  write_site_file(directory, "style.css", site_style);
  commit_site(directory);
}
