// Text is converted from code page 437 once, as it is read, and each distinct text is kept
// once: records are numbers, a dozen bytes where views of their text would take fifty.
#include "kelvor_dict/dictionary_model.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <new>

#include "kelvor_dict/expression_words.h"
#include "kelvor_dict/progress.h"
#include "kelvor_dict/utf8_text.h"
#include "records/load_record.h"

namespace {

std::size_t slot_of(const Texts& texts, std::string_view text) {
  return std::hash<std::string_view>{}(text) & (texts.slots.size() - 1);
}

void place(Texts& texts, TextId id) {
  std::size_t mask = texts.slots.size() - 1;
  std::size_t at = slot_of(texts, text_at(texts, id));
  while (texts.slots[at] != 0) {
    at = (at + 1) & mask;
  }
  texts.slots[at] = id + 1;
}

// Keeps the table at most three quarters full, so that a lookup stays a probe or two.
void make_room(Texts& texts) {
  std::size_t count = text_count(texts);
  if (4 * (count + 1) <= 3 * texts.slots.size()) {
    return;
  }
  texts.slots.assign(std::max<std::size_t>(1024, 2 * texts.slots.size()), 0);
  for (TextId id = 0; id < count; ++id) {
    place(texts, id);
  }
}

// The last raw field of one kind and its number: a run of records with the same table, form
// or column is converted and looked up once.
struct LastField {
  std::string raw;
  TextId id = no_text;
};

// A field's text in UTF-8, kept in the dictionary.
struct Keeper {
  Texts& texts;
  std::string scratch;

  TextId operator()(std::string_view cp437, LastField& field) {
    return (*this)(cp437, field, [](std::string_view raw) { return raw; });
  }
  template <typename Shown>
  TextId operator()(std::string_view cp437, LastField& field, Shown&& shown) {
    if (field.id != no_text && cp437 == field.raw) {
      return field.id;
    }
    scratch.clear();
    append_utf8(scratch, shown(cp437));
    field.raw.assign(cp437);
    return field.id = intern(texts, scratch);
  }
};

// Room for as many records as the file could hold at their shortest. Memory never written is
// never resident, while a vector that grows copies itself and leaves the old block behind.
template <typename Record>
void reserve_for(std::vector<Record>& records, const std::string& path, std::size_t shortest) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error) {
    records.reserve(static_cast<std::size_t>(size / shortest));
  }
}

void read_uses(LoadSet& set, const std::string& path,
               bool (*read)(LoadSet&, const std::function<void(const UsageRecord&)>&), Keeper& kept,
               std::vector<ColumnUse>& uses) {
  LastField owner, column;
  reserve_for(uses, path, shortest_usage_line);
  read(set, [&](const UsageRecord& record) {
    TextId owner_id = kept(record.owner, owner);
    uses.push_back({owner_id, kept(record.column, column)});
  });
}

void read_column_records(LoadSet& set, Keeper& kept, std::vector<Column>& columns) {
  LastField name, type, length, expression;
  reserve_for(columns, set.paths.columns, shortest_column_line);
  read_columns(set, [&](const ColumnRecord& record) {
    Column column;
    column.name = kept(record.name, name);
    column.type = kept(record.type, type);
    column.length = kept(record.length, length, length_text);
    column.expression = kept(record.has_expression ? record.expression : "", expression);
    column.has_expression = record.has_expression;
    columns.push_back(column);
  });
}

void read_table_records(LoadSet& set, Keeper& kept, std::vector<ColumnTable>& tables) {
  LastField column, table, key;
  reserve_for(tables, set.paths.tables, table_line_size);
  read_tables(set, [&](const TableRecord& record) {
    ColumnTable entry;
    entry.column = kept(record.column, column);
    entry.table = kept(record.table, table);
    entry.key = kept(record.has_key ? record.key : "", key);
    tables.push_back(entry);
  });
}

}  // namespace

TextId intern(Texts& texts, std::string_view text) {
  make_room(texts);
  std::size_t mask = texts.slots.size() - 1;
  std::size_t at = slot_of(texts, text);
  for (; texts.slots[at] != 0; at = (at + 1) & mask) {
    if (text_at(texts, texts.slots[at] - 1) == text) {
      return texts.slots[at] - 1;
    }
  }
  // Numbers and offsets are 32 bits: a dictionary that outgrows them is out of memory.
  if (texts.bytes.size() + text.size() > UINT32_MAX || text_count(texts) + 1 >= no_text) {
    throw std::bad_alloc();
  }
  auto id = static_cast<TextId>(text_count(texts));
  texts.bytes.append(text);
  texts.starts.push_back(static_cast<std::uint32_t>(texts.bytes.size()));
  texts.slots[at] = id + 1;
  return id;
}

TextId find_text(const Texts& texts, std::string_view text) {
  if (texts.slots.empty()) {
    return no_text;
  }
  std::size_t mask = texts.slots.size() - 1;
  for (std::size_t at = slot_of(texts, text); texts.slots[at] != 0; at = (at + 1) & mask) {
    if (text_at(texts, texts.slots[at] - 1) == text) {
      return texts.slots[at] - 1;
    }
  }
  return no_text;
}

void forget_lookup(Texts& texts) {
  std::vector<std::uint32_t>().swap(texts.slots);
}

Dictionary load_dictionary(const LoadPaths& paths, Progress* progress) {
  Dictionary dictionary;
  Keeper kept{dictionary.texts, {}};
  LoadSet set(paths);
  set.progress = progress;
  begin_file_step(progress, "reading " + paths.columns);
  read_column_records(set, kept, dictionary.columns);
  begin_file_step(progress, "reading " + paths.tables);
  read_table_records(set, kept, dictionary.tables);
  begin_file_step(progress, "reading " + paths.forms);
  read_uses(set, paths.forms, read_forms, kept, dictionary.forms);
  begin_file_step(progress, "reading " + paths.reports);
  read_uses(set, paths.reports, read_reports, kept, dictionary.reports);
  return dictionary;
}

std::vector<TextId> table_names(const Dictionary& dictionary) {
  std::vector<TextId> names;
  std::vector<bool> seen(text_count(dictionary.texts));
  for (const ColumnTable& entry : dictionary.tables) {
    if (!seen[entry.table]) {
      seen[entry.table] = true;
      names.push_back(entry.table);
    }
  }
  return names;
}

std::vector<std::pair<TextId, TextId>> expression_uses_of(const Dictionary& dictionary) {
  ColumnNames names;
  std::vector<TextId> own;  // each name of `names` as the dictionary numbers it
  for (const Column& column : dictionary.columns) {
    std::size_t before = names.starts.size();
    add_column_name(names, dictionary.text(column.name));
    if (names.starts.size() > before) {
      own.push_back(column.name);
    }
  }
  std::vector<std::pair<TextId, TextId>> uses;
  std::vector<std::string_view> used;
  for (const Column& column : dictionary.columns) {
    if (column.has_expression) {
      expression_uses(dictionary.text(column.expression), names, used);
      for (std::string_view name : used) {
        auto offset = static_cast<std::uint32_t>(name.data() - names.text.data());
        auto number = std::upper_bound(names.starts.begin(), names.starts.end(), offset) -
                      names.starts.begin() - 1;
        uses.emplace_back(own[static_cast<std::size_t>(number)], column.name);
      }
    }
  }
  return uses;
}
