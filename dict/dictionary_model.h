// The whole dictionary of one kelvor run, in UTF-8, for the outputs that need all of it at
// once: the document, the diagram and the diff.
#pragma once

#include <string>
#include <vector>

#include "dict/load_reader.h"

struct Column {
  std::string name, type, length;  // length: blanks removed; empty when blank
  std::string expression;
  bool has_expression = false;
};

struct ColumnTable {
  std::string column, table, key;  // key: empty when blank
};

struct ColumnUse {
  std::string owner;  // the form or the report
  std::string column;
};

struct Dictionary {
  std::vector<Column> columns;      // in file order
  std::vector<ColumnTable> tables;  // in file order
  std::vector<ColumnUse> forms;     // in file order; empty without forms.lod
  std::vector<ColumnUse> reports;   // in file order; empty without reports.lod
};

// Reads the four files; every record is checked before anything is returned.
Dictionary load_dictionary(const LoadPaths& paths);

// Names in the order they first stand in the records.
std::vector<std::string> table_names(const Dictionary& dictionary);
std::vector<std::string> owner_names(const std::vector<ColumnUse>& uses);

// The columns that computed columns' expressions name, for each computed column in file
// order: (column named, computed column).
std::vector<std::pair<std::string, std::string>> expression_uses_of(const Dictionary& dictionary);
