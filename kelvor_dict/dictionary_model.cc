// Text is converted from code page 437 once, as it is read, and each distinct text is kept
// once: records are numbers, a dozen bytes where views of their text would take fifty.
#include "kelvor_dict/dictionary_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>

#include "kelvor_dict/expression_words.h"
#include "kelvor_dict/progress.h"
#include "kelvor_dict/utf8_text.h"
#include "records/load_record.h"

namespace {

// A text's hash, its first 8 bytes and its length, the keys of its slot.
struct TextKey {
  std::uint64_t hash;
  TextSlot slot;
};

std::uint64_t word_at(const char* bytes, std::size_t size) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, std::min<std::size_t>(size, 8));
  return word;
}

std::uint64_t mix(std::uint64_t value) {
  value ^= value >> 32;
  value *= 0xd6e8feb86659fd93ULL;
  value ^= value >> 32;
  value *= 0xd6e8feb86659fd93ULL;
  return value ^ (value >> 32);
}

// Names are at most 8 bytes: most texts hash as one word.
TextKey key_of(std::string_view text) {
  std::uint64_t head = word_at(text.data(), text.size());
  std::uint64_t hash = head ^ (text.size() * 0x9e3779b97f4a7c15ULL);
  for (std::size_t at = 8; at < text.size(); at += 8) {
    hash = mix(hash) ^ word_at(text.data() + at, text.size() - at);
  }
  hash = mix(hash);
  auto check =
      static_cast<std::uint32_t>(hash >> 40 << 8 | std::min<std::size_t>(text.size(), 255));
  return {hash, {head, check, 0}};
}

bool holds(const Texts& texts, const TextSlot& slot, const TextKey& key, std::string_view text) {
  return slot.head == key.slot.head && slot.check == key.slot.check &&
         (text.size() <= 8 || text_at(texts, slot.number - 1) == text);
}

// The slot that holds the text, or the free slot where it would go.
std::size_t slot_for(const Texts& texts, const TextKey& key, std::string_view text) {
  std::size_t mask = texts.slots.size() - 1;
  std::size_t at = key.hash & mask;
  while (texts.slots[at].number != 0 && !holds(texts, texts.slots[at], key, text)) {
    at = (at + 1) & mask;
  }
  return at;
}

// Keeps the table at most three quarters full, so that a lookup stays a probe or two.
void make_room(Texts& texts) {
  std::size_t count = text_count(texts);
  if (4 * (count + 1) <= 3 * texts.slots.size()) {
    return;
  }
  texts.slots.assign(std::max<std::size_t>(1024, 2 * texts.slots.size()), TextSlot{});
  for (TextId id = 0; id < count; ++id) {
    std::string_view text = text_at(texts, id);
    TextKey key = key_of(text);
    TextSlot& slot = texts.slots[slot_for(texts, key, text)];
    slot = key.slot;
    slot.number = id + 1;
  }
}

TextId intern_keyed(Texts& texts, const TextKey& key, std::string_view text) {
  make_room(texts);
  TextSlot& slot = texts.slots[slot_for(texts, key, text)];
  if (slot.number != 0) {
    return slot.number - 1;
  }
  // Numbers and offsets are 32 bits: a dictionary that outgrows them is out of memory.
  if (texts.bytes.size() + text.size() > UINT32_MAX || text_count(texts) + 1 >= no_text) {
    throw std::bad_alloc();
  }
  auto id = static_cast<TextId>(text_count(texts));
  texts.bytes.append(text);
  texts.starts.push_back(static_cast<std::uint32_t>(texts.bytes.size()));
  slot = key.slot;
  slot.number = id + 1;
  return id;
}

// The last raw field of one kind and its number: a run of records with the same table, form
// or column is converted and looked up once.
struct LastField {
  std::string raw;
  bool seen = false;
  TextId id = no_text;
};

std::string_view as_stored(std::string_view raw) {
  return raw;
}

// The fields' texts in UTF-8, kept in the dictionary, their numbers written into the records.
// A lookup reads a slot of a table far larger than the caches: each is asked for some
// lookups ahead of its turn, its slot fetched meanwhile, so that the waits overlap. They are
// done in turn, so each text gets the number it would get at once.
template <typename Record>
struct Lookups {
  struct Pending {
    std::size_t record;  // in `records`
    TextId Record::*field;
    LastField* last;
    bool same;  // as the last field of its kind: its number is that one's
    TextKey key;
    std::string text;
  };
  static constexpr std::size_t ahead = 32;

  Texts& texts;
  std::vector<Record>& records;
  std::array<Pending, ahead> pending = {};
  std::size_t first = 0, count = 0;

  // The field of the last record of `records`.
  template <typename Shown = std::string_view (*)(std::string_view)>
  void ask(TextId Record::*field, std::string_view cp437, LastField& last,
           Shown&& shown = as_stored) {
    if (count == ahead) {
      do_one();
    }
    Pending& lookup = pending[(first + count++) % ahead];
    lookup.record = records.size() - 1;
    lookup.field = field;
    lookup.last = &last;
    lookup.same = last.seen && cp437 == last.raw;
    if (!lookup.same) {
      last.seen = true;
      last.raw.assign(cp437);
      lookup.text.clear();
      append_utf8(lookup.text, shown(cp437));
      lookup.key = key_of(lookup.text);
      if (!texts.slots.empty()) {
        __builtin_prefetch(&texts.slots[lookup.key.hash & (texts.slots.size() - 1)]);
      }
    }
  }
  void do_one() {
    Pending& lookup = pending[first];
    first = (first + 1) % ahead;
    --count;
    if (!lookup.same) {
      lookup.last->id = intern_keyed(texts, lookup.key, lookup.text);
    }
    records[lookup.record].*lookup.field = lookup.last->id;
  }
  void finish() {
    while (count > 0) {
      do_one();
    }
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

// Whether a record, counted from the file's first, is one of those the part leaves out.
struct LeftOut {
  long long left, seen = 0;
  bool next() { return seen++ < left; }
};

void read_uses(LoadSet& set, const std::string& path,
               bool (*read)(LoadSet&, const std::function<void(const UsageRecord&)>&), Texts& texts,
               std::vector<ColumnUse>& uses, long long left_out) {
  LastField owner, column;
  reserve_for(uses, path, shortest_usage_line);
  Lookups<ColumnUse> lookups{texts, uses};
  LeftOut skipped{left_out};
  read(set, [&](const UsageRecord& record) {
    if (skipped.next()) {
      return;
    }
    uses.emplace_back();
    lookups.ask(&ColumnUse::owner, record.owner, owner);
    lookups.ask(&ColumnUse::column, record.column, column);
  });
  lookups.finish();
}

void read_column_records(LoadSet& set, Texts& texts, std::vector<Column>& columns,
                         long long left_out) {
  LastField name, type, length, expression;
  reserve_for(columns, set.paths.columns, shortest_column_line);
  Lookups<Column> lookups{texts, columns};
  LeftOut skipped{left_out};
  read_columns(set, [&](const ColumnRecord& record) {
    if (skipped.next()) {
      return;
    }
    columns.emplace_back().has_expression = record.has_expression;
    lookups.ask(&Column::name, record.name, name);
    lookups.ask(&Column::type, record.type, type);
    lookups.ask(&Column::length, record.length, length, length_text);
    lookups.ask(&Column::expression, record.has_expression ? record.expression : "", expression);
  });
  lookups.finish();
}

void read_table_records(LoadSet& set, Texts& texts, std::vector<ColumnTable>& tables,
                        long long left_out) {
  LastField column, table, key;
  reserve_for(tables, set.paths.tables, table_line_size);
  Lookups<ColumnTable> lookups{texts, tables};
  LeftOut skipped{left_out};
  read_tables(set, [&](const TableRecord& record) {
    if (skipped.next()) {
      return;
    }
    tables.emplace_back();
    lookups.ask(&ColumnTable::column, record.column, column);
    lookups.ask(&ColumnTable::table, record.table, table);
    lookups.ask(&ColumnTable::key, record.has_key ? record.key : "", key);
  });
  lookups.finish();
}

}  // namespace

TextId intern(Texts& texts, std::string_view text) {
  return intern_keyed(texts, key_of(text), text);
}

TextId find_text(const Texts& texts, std::string_view text) {
  if (texts.slots.empty()) {
    return no_text;
  }
  TextKey key = key_of(text);
  return texts.slots[slot_for(texts, key, text)].number - 1;  // a free slot: no_text
}

void forget_lookup(Texts& texts) {
  std::vector<TextSlot>().swap(texts.slots);
}

Dictionary load_dictionary(const LoadPaths& paths, Progress* progress, const RunParts& parts) {
  LoadSet set(paths);
  set.progress = progress;
  return load_dictionary(set, parts);
}

Dictionary load_dictionary(LoadSet& set, const RunParts& parts, Texts numbered_after) {
  Dictionary dictionary;
  dictionary.texts = std::move(numbered_after);
  const LoadPaths& paths = set.paths;
  if (parts.columns.read) {
    begin_file_step(set.progress, "reading " + paths.columns);
    read_column_records(set, dictionary.texts, dictionary.columns, parts.columns.left_out);
  }
  if (parts.tables.read) {
    begin_file_step(set.progress, "reading " + paths.tables);
    read_table_records(set, dictionary.texts, dictionary.tables, parts.tables.left_out);
  }
  if (parts.forms.read) {
    begin_file_step(set.progress, "reading " + paths.forms);
    read_uses(set, paths.forms, read_forms, dictionary.texts, dictionary.forms,
              parts.forms.left_out);
  }
  if (parts.reports.read) {
    begin_file_step(set.progress, "reading " + paths.reports);
    read_uses(set, paths.reports, read_reports, dictionary.texts, dictionary.reports,
              parts.reports.left_out);
  }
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
