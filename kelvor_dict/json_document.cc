// Records are gathered by the text they belong to (a column's name, a table, a form) with one
// counting sort each, and every part is written in the order its names first stand.
#include "kelvor_dict/json_document.h"

#include <vector>

#include "kelvor_dict/json_text.h"
#include "kelvor_dict/load_records.h"
#include "kelvor_dict/output_file.h"
#include "kelvor_dict/record_groups.h"
#include "kelvor_version.h"

namespace {

// The names of one field of the records, each once, in the order they first stand.
template <typename Records, typename Field>
std::vector<TextId> names_in(const Dictionary& dictionary, const Records& records, Field field) {
  // The flags are indexed by text id, so one pass finds the first appearances without comparing
  // strings.
  std::vector<TextId> names;
  std::vector<bool> seen(text_count(dictionary.texts));
  for (const auto& record : records) {
    TextId name = record.*field;
    if (!seen[name]) {
      seen[name] = true;
      names.push_back(name);
    }
  }
  return names;
}

// Groups the numbers of the records by the text id in one field, so that of(name) gives the
// records holding that name. The field is a pointer to member, which lets columns, tables, forms
// and reports share the template.
template <typename Records, typename Field>
Groups groups_by(const Dictionary& dictionary, const Records& records, Field field) {
  return Groups(records.size(), text_count(dictionary.texts),
                [&](std::size_t i) { return records[i].*field; });
}

// What the writers share. They append to `line`, and flush passes it to `out` and empties it. Text
// appended after the last flush waits there, so write_json has to flush once more at its end.
struct Json {
  const Dictionary& dictionary;
  const Settings& settings;
  TextWriter& out;
  std::string line;

  void text(TextId id) { append_json(line, dictionary.text(id)); }
  // A text, or null for an empty one.
  void text_or_null(TextId id) {
    if (dictionary.text(id).empty()) {
      line += "null";
    } else {
      text(id);
    }
  }
  // The member brings its own leading comma, so it has to follow another member of the object. A
  // name without a description gets no member at all, whereas a relation without one gets null.
  // The test for an empty map spares building a string key for each name.
  void description(const std::map<std::string, Located>& of, TextId name) {
    if (of.empty()) {
      return;
    }
    auto found = of.find(std::string(dictionary.text(name)));
    if (found != of.end()) {
      line += ", \"description\": ";
      append_json(line, found->second.text);
    }
  }
  void flush() {
    write_text(out, line);
    line.clear();
  }
};

// A list of names, each the field of the records given by number.
template <typename Records, typename Field>
void name_list(Json& json, std::span<const std::uint32_t> items, const Records& records,
               Field field) {
  // The items are record numbers, not names. A name that stands in two of the records is listed
  // twice.
  json.line += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    json.line += i == 0 ? "" : ", ";
    json.text(records[items[i]].*field);
  }
  json.line += ']';
}

// A length as a number where it is one, else the text; null when blank.
void length(Json& json, TextId id) {
  std::string_view text = json.dictionary.text(id);
  if (text.empty()) {
    json.line += "null";
  } else if (length_number(text)) {
    // Copied without quotes, so length_number decides what may stand as a bare JSON number. A
    // length such as 1x fails it and is written as a string.
    json.line += text;
  } else {
    json.text(id);
  }
}

// The groupings are built once, before the loop, so a column's object is put together from lookups
// instead of a scan of the records per column. A pair in `uses` holds a column and then the column
// whose expression names it.
void write_columns(Json& json, const std::vector<std::pair<TextId, TextId>>& uses) {
  const Dictionary& dictionary = json.dictionary;
  Groups definitions = groups_by(dictionary, dictionary.columns, &Column::name);
  Groups tables = groups_by(dictionary, dictionary.tables, &ColumnTable::column);
  Groups forms = groups_by(dictionary, dictionary.forms, &ColumnUse::column);
  Groups reports = groups_by(dictionary, dictionary.reports, &ColumnUse::column);
  Groups used_by(uses.size(), text_count(dictionary.texts),
                 [&](std::size_t i) { return uses[i].first; });
  std::vector<TextId> names = names_in(dictionary, dictionary.columns, &Column::name);
  json.line += "  \"columns\": [";
  for (std::size_t n = 0; n < names.size(); ++n) {
    TextId name = names[n];
    json.line += n == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
    json.text(name);
    json.description(json.settings.columns, name);
    json.line += ", \"definitions\": [";
    bool first = true;
    for (std::uint32_t record : definitions.of(name)) {
      const Column& column = dictionary.columns[record];
      json.line += first ? "{\"record\": " : ", {\"record\": ";
      first = false;
      // Records are counted from 1 in the document: index 0 is record 1.
      json.line += std::to_string(record + 1);
      json.line += ", \"type\": ";
      json.text(column.type);
      json.line += ", \"length\": ";
      length(json, column.length);
      json.line += ", \"expression\": ";
      // The flag decides, not the text, so an expression that is present but empty would be
      // written as "" and not as null.
      if (column.has_expression) {
        json.text(column.expression);
      } else {
        json.line += "null";
      }
      json.line += '}';
    }
    json.line += "], \"tables\": [";
    first = true;
    for (std::uint32_t record : tables.of(name)) {
      const ColumnTable& entry = dictionary.tables[record];
      json.line += first ? "{\"table\": " : ", {\"table\": ";
      first = false;
      json.text(entry.table);
      json.line += ", \"key\": ";
      json.text_or_null(entry.key);
      json.line += '}';
    }
    json.line += "], \"forms\": ";
    name_list(json, forms.of(name), dictionary.forms, &ColumnUse::owner);
    json.line += ", \"reports\": ";
    name_list(json, reports.of(name), dictionary.reports, &ColumnUse::owner);
    json.line += ", \"used_by\": [";
    first = true;
    for (std::uint32_t use : used_by.of(name)) {
      json.line += first ? "" : ", ";
      first = false;
      json.text(uses[use].second);
    }
    json.line += "]}";
    // Flushing after each column keeps the buffer to the size of one column's object.
    json.flush();
  }
  // Without names the bracket closes on the line it was opened on, as [], since no object has
  // started a new line.
  json.line += names.empty() ? "],\n" : "\n  ],\n";
}

void write_tables(Json& json) {
  const Dictionary& dictionary = json.dictionary;
  Groups records = groups_by(dictionary, dictionary.tables, &ColumnTable::table);
  std::vector<TextId> names = table_names(dictionary);
  json.line += "  \"tables\": [";
  for (std::size_t n = 0; n < names.size(); ++n) {
    json.line += n == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
    json.text(names[n]);
    json.description(json.settings.tables, names[n]);
    json.line += ", \"columns\": [";
    // The key columns are gathered in the same pass as the columns, because their member follows
    // the whole column list. A mark that is not blank counts, K as well as U.
    std::string keys;
    bool first = true;
    for (std::uint32_t record : records.of(names[n])) {
      const ColumnTable& entry = dictionary.tables[record];
      json.line += first ? "{\"name\": " : ", {\"name\": ";
      first = false;
      json.text(entry.column);
      json.line += ", \"key\": ";
      json.text_or_null(entry.key);
      json.line += '}';
      if (!dictionary.text(entry.key).empty()) {
        keys += keys.empty() ? "" : ", ";
        append_json(keys, dictionary.text(entry.column));
      }
    }
    json.line += "], \"keys\": [" + keys + "]}";
    json.flush();
  }
  json.line += names.empty() ? "],\n" : "\n  ],\n";
}

// Serves forms and reports alike: `part` is the member's name, and the records are grouped by
// owner, with the columns of an owner in record order.
void write_owners(Json& json, const char* part, const std::vector<ColumnUse>& uses,
                  const std::map<std::string, Located>& descriptions) {
  Groups records = groups_by(json.dictionary, uses, &ColumnUse::owner);
  std::vector<TextId> names = names_in(json.dictionary, uses, &ColumnUse::owner);
  json.line += std::string("  \"") + part + "\": [";
  for (std::size_t n = 0; n < names.size(); ++n) {
    json.line += n == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
    json.text(names[n]);
    json.description(descriptions, names[n]);
    json.line += ", \"columns\": ";
    name_list(json, records.of(names[n]), uses, &ColumnUse::column);
    json.line += '}';
    json.flush();
  }
  json.line += names.empty() ? "],\n" : "\n  ],\n";
}

void write_uses(Json& json, const std::vector<std::pair<TextId, TextId>>& uses) {
  json.line += "  \"expression_uses\": [";
  for (std::size_t i = 0; i < uses.size(); ++i) {
    json.line += i == 0 ? "\n    {\"column\": " : ",\n    {\"column\": ";
    json.text(uses[i].first);
    json.line += ", \"used_by\": ";
    json.text(uses[i].second);
    json.line += '}';
    // These objects are short, so they are passed on in batches once the buffer is past 65536
    // bytes, not one by one.
    if (json.line.size() > 65536) {
      json.flush();
    }
  }
  json.line += uses.empty() ? "],\n" : "\n  ],\n";
}

void write_relations(Json& json) {
  json.line += "  \"relations\": [";
  bool first = true;
  for (const Relation& relation : json.settings.relations) {
    json.line += first ? "\n    {\"from\": " : ",\n    {\"from\": ";
    first = false;
    append_json(json.line, relation.from.text);
    json.line += ", \"to\": ";
    append_json(json.line, relation.to.text);
    json.line += ", \"columns\": [";
    for (std::size_t i = 0; i < relation.columns.size(); ++i) {
      json.line += i == 0 ? "" : ", ";
      append_json(json.line, relation.columns[i].text);
    }
    json.line += "], \"description\": ";
    if (relation.description.empty()) {
      json.line += "null";
    } else {
      append_json(json.line, relation.description);
    }
    json.line += '}';
  }
  // Relations are the last member of the document, so no comma follows the bracket, unlike the
  // other parts.
  json.line += first ? "]\n" : "\n  ]\n";
}

}  // namespace

// The order of the calls is the order of the members, and the commas depend on it: each part but
// the relations ends with one. The expression uses are worked out once, for the columns' used_by
// lists and for their own part.
void write_json(const Dictionary& dictionary, const Settings& settings, TextWriter& out) {
  Json json{dictionary, settings, out, {}};
  json.line = "{\n  \"generator\": ";
  append_json(json.line, "kelvor-dict " + std::string(kelvor_version));
  json.line += ",\n";
  std::vector<std::pair<TextId, TextId>> uses = expression_uses_of(dictionary);
  write_columns(json, uses);
  write_tables(json);
  write_owners(json, "forms", dictionary.forms, settings.forms);
  write_owners(json, "reports", dictionary.reports, settings.reports);
  write_uses(json, uses);
  write_relations(json);
  json.line += "}\n";
  json.flush();
}
