// The asked names are few: every record is checked against them by one lookup of its folded
// name, and only the records that match are kept.
#include "kelvor_dict/where_used.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "kelvor_dict/expression_words.h"
#include "kelvor_dict/shown_text.h"
#include "kelvor_dict/utf8_text.h"

namespace {

// The asked names are folded into a Search, and the load files are then read in turn against it.
// Column records come first, because they create the ColumnUses entries that table, form and
// report records can only add to. An entry is reached in two steps: the folded name gives the
// columns that differ only in letter case, and the exact spelling picks one of them. At the end
// the uses are sorted by kind and written in the order the names were asked.
struct Use {
  const char* kind;
  std::string name, key;  // code page 437
};

struct ColumnUses {
  std::string name, type, length;  // of its first record, in code page 437
  std::vector<Use> uses;           // tables, then forms, reports and computed columns
  // The other definitions of a name that stands more than once, each once: "TYPE LENGTH".
  std::vector<std::string> other_definitions;
};

std::string definition_of(std::string_view type, std::string_view length) {
  return length.empty() ? std::string(type) : std::string(type) + " " + std::string(length);
}

// With a first record of CHAR 8, later records of CHAR 8, NUM 4 and NUM 4 leave just NUM 4 in the
// list.
void add_definition(ColumnUses& column, const ColumnRecord& record) {
  std::string definition = definition_of(record.type, length_text(record.length));
  std::vector<std::string>& others = column.other_definitions;
  if (definition != definition_of(column.type, column.length) &&
      std::find(others.begin(), others.end(), definition) == others.end()) {
    others.push_back(std::move(definition));
  }
}

// The columns found for one folded name: nearly always one.
using Found = std::vector<ColumnUses>;

struct Search {
  std::unordered_map<std::string, Found> by_folded;
  // Scratch space that ask and find overwrite. It holds the folded form of the name last given to
  // find only if that call returned an entry: a name turned away early leaves the older value
  // here.
  std::string folded;
  // The asked names' lengths (any of 64 or more as 63) and first bytes, in capitals: nearly
  // every name read is none of the asked, and most are told so by these before they are
  // folded and looked up.
  std::uint64_t lengths = 0;
  std::array<bool, 256> firsts = {};

  void ask(std::string_view name) {
    fold_case(name, folded);
    // Names that differ only in case share one entry. An entry left empty means the name was asked
    // but no column record has it.
    by_folded.try_emplace(folded);
    lengths |= length_bit(name);
    if (!name.empty()) {
      // Set from the folded name but tested through capital(), so the two must fold a first byte
      // alike or asked names would be turned away.
      firsts[static_cast<unsigned char>(folded[0])] = true;
    }
  }
  // A name of 6 bytes gives bit 6, and names of 70 and 100 bytes both give bit 63; without the cap
  // the shift would pass the width of the word, which is undefined.
  static std::uint64_t length_bit(std::string_view name) {
    return std::uint64_t{1} << std::min<std::size_t>(name.size(), 63);
  }
  // May say yes wrongly but not no: with CUSTID and QTY asked, CUT passes on the length of one and
  // the first letter of the other, and the map lookup then rejects it.
  bool may_be_asked(std::string_view name) const {
    return (lengths & length_bit(name)) != 0 &&
           (name.empty() || firsts[static_cast<unsigned char>(capital(name[0]))]);
  }
  static char capital(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }

  // Null means the name was not asked, which differs from an empty Found.
  Found* find(std::string_view name) {
    if (!may_be_asked(name)) {
      return nullptr;
    }
    fold_case(name, folded);
    auto found = by_folded.find(folded);
    return found == by_folded.end() ? nullptr : &found->second;
  }
};

// Compares with letter case, so CustId and CUSTID stay separate columns. The pointer is good only
// until the next column is added to found.
ColumnUses* exactly(Found& found, std::string_view name) {
  auto column = std::find_if(found.begin(), found.end(),
                             [&](const ColumnUses& uses) { return uses.name == name; });
  return column == found.end() ? nullptr : &*column;
}

// A use whose spelling matches no column record is dropped, even when its folded name was asked.
void add_use(Search& search, std::string_view column, const char* kind, std::string_view name,
             std::string_view key = {}) {
  if (Found* found = search.find(column)) {
    if (ColumnUses* uses = exactly(*found, column)) {
      uses->uses.push_back({kind, std::string(name), std::string(key)});
    }
  }
}

void read_columns_for(Search& search, LoadSet& set) {
  // Computed columns naming an asked name, by the folded name they name; joined to the
  // columns once every column is known.
  std::vector<std::pair<std::string, std::string>> computed;
  std::vector<std::string> named;
  read_columns(set, [&](const ColumnRecord& record) {
    if (Found* found = search.find(record.name)) {
      // The same spelling again is a further definition of a known column; a new spelling becomes
      // a column of its own.
      if (ColumnUses* known = exactly(*found, record.name)) {
        add_definition(*known, record);
      } else {
        found->push_back({std::string(record.name),
                          std::string(record.type),
                          length_text(record.length),
                          {},
                          {}});
      }
    }
    if (!record.has_expression) {
      return;
    }
    named.clear();
    for_each_word(record.expression, [&](std::string_view word) {
      // The search must come first, since it sets the folded name that the second test reads. An
      // expression such as QTY * qty names the column once.
      if (search.find(word) &&
          std::find(named.begin(), named.end(), search.folded) == named.end()) {
        named.push_back(search.folded);
      }
    });
    for (std::string& folded : named) {
      computed.emplace_back(std::move(folded), std::string(record.name));
    }
  });
  for (auto& [folded, used_by] : computed) {
    // Joined by folded name alone, so a computed column is listed under every spelling of the
    // name, unlike the uses that add_use matches exactly.
    for (ColumnUses& uses : search.by_folded[folded]) {
      uses.uses.push_back({"computed", used_by, {}});
    }
  }
}

// Tables, forms, reports, then computed columns: the order they are shown in.
int rank(const Use& use) {
  // The position is the rank, from 0 for table to 3 for computed; a kind not listed would get 4
  // and sort last.
  constexpr std::string_view kinds[] = {"table", "form", "report", "computed"};
  return static_cast<int>(std::find(std::begin(kinds), std::end(kinds), use.kind) - kinds);
}

// Counts the bytes that are not UTF-8 continuations, one cell a character: a two-byte letter is
// one wide.
std::size_t display_width(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Text wider than the field is left whole; the test keeps the unsigned subtraction from wrapping.
void pad(std::string& line, std::string_view text, std::size_t width) {
  line.append(text);
  line.append(width > display_width(text) ? width - display_width(text) : 0, ' ');
}

// A field for the terminal, whose control characters would act there.
std::string shown(std::string_view cp437) {
  return terminal_text(utf8_of(cp437));
}

void write_for_a_person(TextWriter& out, const ColumnUses& column) {
  std::string line = shown(column.name) + " (" + shown(column.type);
  if (!column.length.empty()) {
    line += " " + shown(column.length);
  }
  for (const std::string& definition : column.other_definitions) {
    line += "; " + shown(definition);
  }
  line += ")\n";
  std::size_t width = 0;
  for (const Use& use : column.uses) {
    // Measured after escaping, because one control byte can turn into several characters on the
    // screen.
    width = std::max(width, display_width(shown(use.name)));
  }
  for (const Use& use : column.uses) {
    line += "  ";
    pad(line, use.kind, 10);
    std::string name = shown(use.name);
    // A use without a key ends at its name, so the line gets no trailing blanks.
    if (use.key.empty()) {
      line += name;
    } else {
      pad(line, name, width + 2);
      line += shown(use.key);
    }
    line += '\n';
  }
  if (column.uses.empty()) {
    line += "  (not used)\n";
  }
  write_text(out, line);
}

// A column with no uses writes nothing here, yet it is not reported as missing. The last tab is
// written even when the key is empty, so the field count stays at four.
void write_as_tsv(TextWriter& out, const ColumnUses& column) {
  std::string name = tsv_field(utf8_of(column.name));
  for (const Use& use : column.uses) {
    write_text(out, name + "\t" + use.kind + "\t" + tsv_field(utf8_of(use.name)) + "\t" +
                        tsv_field(utf8_of(use.key)) + "\n");
  }
}

}  // namespace

std::string tsv_field(std::string_view text) {
  std::string field;
  for (char c : text) {
    switch (c) {
      case '\\':
        field += "\\\\";
        break;
      case '\t':
        field += "\\t";
        break;
      case '\n':
        field += "\\n";
        break;
      case '\r':
        field += "\\r";
        break;
      default:
        if (control_byte(static_cast<unsigned char>(c))) {
          add_terminal_text(field, std::string_view(&c, 1));
        } else {
          field += c;
        }
    }
  }
  return field;
}

std::vector<std::string> write_where_used(const LoadPaths& paths,
                                          const std::vector<std::string>& names, bool tsv,
                                          TextWriter& out) {
  Search search;
  std::vector<std::optional<std::string>> asked;
  for (const std::string& name : names) {
    // Pushed even when the name has no code page 437 form, so that asked and names keep the same
    // indexes; such a name ends up among the missing.
    asked.push_back(cp437_of(name));
    if (asked.back()) {
      search.ask(*asked.back());
    }
  }
  LoadSet set(paths);
  read_columns_for(search, set);
  read_tables(set, [&](const TableRecord& record) {
    add_use(search, record.column, "table", record.table, record.has_key ? record.key : "");
  });
  read_forms(set, [&](const UsageRecord& record) {
    add_use(search, record.column, "form", record.owner);
  });
  read_reports(set, [&](const UsageRecord& record) {
    add_use(search, record.column, "report", record.owner);
  });
  std::vector<std::string> missing;
  bool first = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Found* found = asked[i] ? search.find(*asked[i]) : nullptr;
    if (!found || found->empty()) {
      missing.push_back(names[i]);
      continue;
    }
    for (ColumnUses& column : *found) {
      // Computed uses were added before the others and have to move behind them. The stable sort
      // keeps the order of reading within a kind.
      std::stable_sort(column.uses.begin(), column.uses.end(),
                       [](const Use& a, const Use& b) { return rank(a) < rank(b); });
      if (tsv) {
        write_as_tsv(out, column);
      } else {
        if (!first) {
          write_text(out, "\n");
        }
        write_for_a_person(out, column);
      }
      first = false;
    }
  }
  return missing;
}
