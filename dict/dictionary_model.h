// The whole dictionary of one kelvor run, in UTF-8, for the outputs that need all of it at
// once: the document, the diagram and the diff.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dict/load_reader.h"

// Every field is a view of the dictionary's own text.
struct Column {
  std::string_view name, type, length;  // length: a number as digits; empty when blank
  std::string_view expression;
  bool has_expression = false;
};

struct ColumnTable {
  std::string_view column, table, key;  // key: empty when blank
};

struct ColumnUse {
  std::string_view owner;  // the form or the report
  std::string_view column;
};

// The text of the fields, in blocks that never move.
struct TextStore {
  std::vector<std::unique_ptr<char[]>> blocks;
  char* next = nullptr;  // where the last block is free from
  std::size_t room = 0;  // bytes free there
};

std::string_view keep(TextStore& store, std::string_view text);

struct Dictionary {
  TextStore text;
  std::vector<Column> columns;      // in file order
  std::vector<ColumnTable> tables;  // in file order
  std::vector<ColumnUse> forms;     // in file order; empty without forms.lod
  std::vector<ColumnUse> reports;   // in file order; empty without reports.lod
};

// Reads the four files; every record is checked before anything is returned.
Dictionary load_dictionary(const LoadPaths& paths);

// Names in the order they first stand in the records.
std::vector<std::string_view> table_names(const Dictionary& dictionary);
std::vector<std::string_view> owner_names(const std::vector<ColumnUse>& uses);

// The columns that computed columns' expressions name, for each computed column in file
// order: (column named, computed column).
std::vector<std::pair<std::string_view, std::string_view>> expression_uses_of(
    const Dictionary& dictionary);
