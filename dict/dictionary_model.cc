// Text is converted from code page 437 once, as it is read.
#include "dict/dictionary_model.h"

#include <unordered_set>

#include "dict/expression_words.h"
#include "dict/utf8_text.h"

namespace {

void read_uses(const std::string& path, std::vector<ColumnUse>& uses) {
  read_usage(path, [&](const UsageRecord& record) {
    uses.push_back({utf8_of(record.owner), utf8_of(record.column)});
  });
}

template <typename Name>
std::vector<std::string> first_seen(const auto& records, Name&& name) {
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  for (const auto& record : records) {
    if (seen.insert(name(record)).second) {
      names.push_back(name(record));
    }
  }
  return names;
}

}  // namespace

Dictionary load_dictionary(const LoadPaths& paths) {
  Dictionary dictionary;
  read_columns(paths.columns, [&](const ColumnRecord& record) {
    dictionary.columns.push_back({utf8_of(record.name), utf8_of(record.type),
                                  utf8_of(length_text(record.length)), utf8_of(record.expression),
                                  record.has_expression});
  });
  read_tables(paths.tables, [&](const TableRecord& record) {
    dictionary.tables.push_back({utf8_of(record.column), utf8_of(record.table),
                                 record.has_key ? utf8_of(record.key) : std::string()});
  });
  read_uses(paths.forms, dictionary.forms);
  read_uses(paths.reports, dictionary.reports);
  return dictionary;
}

std::vector<std::string> table_names(const Dictionary& dictionary) {
  return first_seen(dictionary.tables,
                    [](const ColumnTable& record) -> const std::string& { return record.table; });
}

std::vector<std::string> owner_names(const std::vector<ColumnUse>& uses) {
  return first_seen(uses, [](const ColumnUse& use) -> const std::string& { return use.owner; });
}

std::vector<std::pair<std::string, std::string>> expression_uses_of(const Dictionary& dictionary) {
  ColumnNames names;
  for (const Column& column : dictionary.columns) {
    add_column_name(names, column.name);
  }
  std::vector<std::pair<std::string, std::string>> uses;
  std::vector<std::string_view> used;
  for (const Column& column : dictionary.columns) {
    if (column.has_expression) {
      expression_uses(column.expression, names, used);
      for (std::string_view name : used) {
        uses.emplace_back(name, column.name);
      }
    }
  }
  return uses;
}
