// The dictionary of one kelvor run, in UTF-8, for the outputs that need it at once: the
// document whole, the diagram its table records, the diff what two runs do not share.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvor_dict/load_reader.h"

struct Progress;

// A field's text by its number among the dictionary's texts. Names, types, keys and most
// expressions stand many times over, so each text is kept once and records hold numbers: a
// dictionary of a million columns holds some ten million fields.
using TextId = std::uint32_t;

// A place in the table of numbers. It holds what a lookup compares, so that most lookups read
// no other memory: a text of up to 8 bytes is told by its slot alone, a longer one is read
// only when its first 8 bytes, length and hash all match.
struct TextSlot {
  std::uint64_t head;    // the first 8 bytes, zeros after a shorter text
  std::uint32_t check;   // 24 bits of the hash, then the length (255 for any longer)
  std::uint32_t number;  // text number + 1; 0: the slot is free
};

// Every distinct text once, side by side, with an open-addressing table of their numbers.
struct Texts {
  std::string bytes;
  std::vector<std::uint32_t> starts = {0};  // text i is bytes[starts[i], starts[i + 1])
  std::vector<TextSlot> slots;              // by hash, linear probing
};

constexpr TextId no_text = UINT32_MAX;

// The number of the text, added when it is new.
TextId intern(Texts& texts, std::string_view text);
// The number of the text, or no_text when it is not there.
TextId find_text(const Texts& texts, std::string_view text);
// Frees the table of numbers, for texts that are only read from now on: find_text then finds
// nothing (and intern makes the table again).
void forget_lookup(Texts& texts);

inline std::string_view text_at(const Texts& texts, TextId id) {
  return {texts.bytes.data() + texts.starts[id], texts.starts[id + 1] - texts.starts[id]};
}
inline std::size_t text_count(const Texts& texts) {
  return texts.starts.size() - 1;
}

struct Column {
  TextId name, type, length;  // length: a number as digits; empty when blank
  TextId expression;          // empty when there is none
  bool has_expression = false;
};

struct ColumnTable {
  TextId column, table, key;  // key: empty when blank
};

struct ColumnUse {
  TextId owner;  // the form or the report
  TextId column;
};

struct Dictionary {
  Texts texts;
  std::vector<Column> columns;      // in file order
  std::vector<ColumnTable> tables;  // in file order
  std::vector<ColumnUse> forms;     // in file order; empty without forms.lod
  std::vector<ColumnUse> reports;   // in file order; empty without reports.lod

  std::string_view text(TextId id) const { return text_at(texts, id); }
};

// How much of a file a dictionary holds: the records after the first `left_out`, which are
// read and checked all the same; nothing of a file not read (another run's file of the same
// bytes, checked there).
struct FilePart {
  bool read = true;
  long long left_out = 0;
};
constexpr long long every_record = std::numeric_limits<long long>::max();
struct RunParts {
  FilePart columns, tables, forms, reports;
};

// Reads the four files; every record is checked before anything is returned, and the
// dictionary holds what `parts` says. With a progress, each file is a step of it.
Dictionary load_dictionary(const LoadPaths& paths, Progress* progress = nullptr,
                           const RunParts& parts = {});

// Reads the set's files as `parts` says, each a step of the set's progress; the table and
// usage records are checked against the set's known columns, which a columns file not read
// leaves as they are. The dictionary takes over the texts `numbered_after` and numbers its own
// after them: a text it shares with them keeps its number.
Dictionary load_dictionary(LoadSet& set, const RunParts& parts, Texts numbered_after = {});

// Names in the order they first stand in the records.
std::vector<TextId> table_names(const Dictionary& dictionary);

// The columns that computed columns' expressions name, for each computed column in file
// order: (column named, computed column).
std::vector<std::pair<TextId, TextId>> expression_uses_of(const Dictionary& dictionary);
