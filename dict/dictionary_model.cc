// Text is converted from code page 437 once, as it is read, and kept in large blocks: a
// dictionary of a million columns holds some ten million fields.
#include "dict/dictionary_model.h"

#include <algorithm>
#include <unordered_set>

#include "dict/expression_words.h"
#include "dict/utf8_text.h"

namespace {

// Turns the records of the four input files into one in-memory dictionary and answers questions
// about it. Each field passes through a keeper that converts it to UTF-8 and copies it into the
// dictionary's text blocks, so the records hold only views. The query functions return views into
// those same blocks, so their results must not outlive the dictionary.
constexpr std::size_t block_size = 1 << 20;

// A field's text in UTF-8, kept in the dictionary.
struct Keeper {
  TextStore& store;
  std::string scratch;

  // The scratch string is overwritten by the next call, so the result is a view of the stored
  // copy, not of scratch.
  std::string_view operator()(std::string_view cp437) {
    scratch.clear();
    append_utf8(scratch, cp437);
    return keep(store, scratch);
  }
};

void read_uses(const std::string& path, Keeper& kept, std::vector<ColumnUse>& uses) {
  read_usage(path, [&](const UsageRecord& record) {
    std::string_view owner = kept(record.owner);
    uses.push_back({owner, kept(record.column)});
  });
}

template <typename Name>
std::vector<std::string_view> first_seen(const auto& records, Name&& name) {
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> seen;
  for (const auto& record : records) {
    // Names are compared by content, and insert reports true only for the first of equal names,
    // which keeps the order of first appearance.
    if (seen.insert(name(record)).second) {
      names.push_back(name(record));
    }
  }
  return names;
}

}  // namespace

std::string_view keep(TextStore& store, std::string_view text) {
  // Text is never split across blocks: when it doesn't fit, the rest of the current block is left
  // unused. With 10 bytes free, a 30-byte text starts a new block of 1048576 bytes and leaves
  // 1048546 free. Text longer than that gets a block of exactly its own size.
  if (text.size() > store.room) {
    std::size_t size = std::max(block_size, text.size());
    store.blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    store.next = store.blocks.back().get();
    store.room = size;
  }
  char* at = store.next;
  std::copy(text.begin(), text.end(), at);
  store.next += text.size();
  store.room -= text.size();
  return {at, text.size()};
}

Dictionary load_dictionary(const LoadPaths& paths) {
  Dictionary dictionary;
  Keeper kept{dictionary.text, {}};
  read_columns(paths.columns, [&](const ColumnRecord& record) {
    Column column;
    column.name = kept(record.name);
    column.type = kept(record.type);
    column.length = kept(length_text(record.length));
    column.expression = record.has_expression ? kept(record.expression) : std::string_view();
    // Kept apart from the text, so that an empty expression can be told from none.
    column.has_expression = record.has_expression;
    dictionary.columns.push_back(column);
  });
  read_tables(paths.tables, [&](const TableRecord& record) {
    ColumnTable entry;
    entry.column = kept(record.column);
    entry.table = kept(record.table);
    entry.key = record.has_key ? kept(record.key) : std::string_view();
    dictionary.tables.push_back(entry);
  });
  read_uses(paths.forms, kept, dictionary.forms);
  read_uses(paths.reports, kept, dictionary.reports);
  // The views stay valid when the dictionary is moved, because the blocks are on the heap and only
  // their pointers change hands.
  return dictionary;
}

std::vector<std::string_view> table_names(const Dictionary& dictionary) {
  return first_seen(dictionary.tables, [](const ColumnTable& record) { return record.table; });
}

std::vector<std::string_view> owner_names(const std::vector<ColumnUse>& uses) {
  return first_seen(uses, [](const ColumnUse& use) { return use.owner; });
}

std::vector<std::pair<std::string_view, std::string_view>> expression_uses_of(
    const Dictionary& dictionary) {
  ColumnNames names;
  std::vector<std::string_view> own;  // each name of `names` as the dictionary holds it
  for (const Column& column : dictionary.columns) {
    std::size_t before = names.starts.size();
    add_column_name(names, column.name);
    // Grows only when a start was added, so that own and names.starts share the same numbering.
    if (names.starts.size() > before) {
      own.push_back(column.name);
    }
  }
  std::vector<std::pair<std::string_view, std::string_view>> uses;
  std::vector<std::string_view> used;
  // A second pass, because an expression may name a column that stands later in the file.
  for (const Column& column : dictionary.columns) {
    if (column.has_expression) {
      expression_uses(column.expression, names, used);
      for (std::string_view name : used) {
        auto offset = static_cast<std::uint32_t>(name.data() - names.text.data());
        // Finds the last start not beyond the offset. With starts 0, 5, 9 and offset 5,
        // upper_bound stops at index 2, giving number 1.
        auto number = std::upper_bound(names.starts.begin(), names.starts.end(), offset) -
                      names.starts.begin() - 1;
        // Takes the name from own because names is local and its text is gone after the return.
        uses.emplace_back(own[static_cast<std::size_t>(number)], column.name);
      }
    }
  }
  return uses;
}
