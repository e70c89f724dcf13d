// Records are matched by their names and the occurrence of those names; the additions and
// changes are listed in the new run's order, the removals in the old run's.
#include "kelvor_dict/dictionary_diff.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kelvor_dict/shown_text.h"

namespace {

constexpr std::uint32_t unmatched = UINT32_MAX;

// The two runs, with each text of the new run numbered as the old run numbers it (no_text
// when the old run lacks it): records are then matched and compared by numbers, not by text.
// Only the old run's texts are looked up.
struct Runs {
  const Dictionary& old_run;
  const Dictionary& new_run;
  std::vector<TextId> to_old;

  Runs(const Dictionary& old_dictionary, const Dictionary& new_dictionary)
      : old_run(old_dictionary), new_run(new_dictionary) {
    to_old.reserve(text_count(new_run.texts));
    for (TextId id = 0; id < text_count(new_run.texts); ++id) {
      to_old.push_back(find_text(old_run.texts, new_run.text(id)));
    }
  }
  bool same(TextId old_id, TextId new_id) const { return to_old[new_id] == old_id; }
};

// The names that match a record with its counterpart, as one number: the old run's numbers
// of the two names.
std::uint64_t key(TextId first, TextId second) {
  return std::uint64_t{first} << 32 | second;
}

// The records' numbers ordered by their key, records with the same key in file order.
template <typename Record, typename Key>
std::vector<std::uint32_t> by_key(const std::vector<Record>& records, Key&& key_of) {
  std::vector<std::uint32_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = static_cast<std::uint32_t>(i);
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    std::uint64_t key_a = key_of(records[a]), key_b = key_of(records[b]);
    return key_a < key_b || (key_a == key_b && a < b);
  });
  return order;
}

// The records of one kind in both runs, matched: the k-th record of some names in the old run
// with the k-th of the same names in the new one. Both runs are put in order of their keys
// and walked side by side, which costs a sort rather than a lookup per record.
template <typename Record>
struct Matched {
  const std::vector<Record>& old_records;
  const std::vector<Record>& new_records;
  std::vector<std::uint32_t> old_of_new;  // by new record: its old record, or unmatched
  std::vector<bool> old_kept;             // by old record: matched by a new one

  // `key_of(record, in_old)` is the record's key in the old run's numbers.
  template <typename Key>
  Matched(const std::vector<Record>& old_list, const std::vector<Record>& new_list, Key&& key_of)
      : old_records(old_list),
        new_records(new_list),
        old_of_new(new_list.size(), unmatched),
        old_kept(old_list.size(), false) {
    auto old_key = [&](const Record& record) { return key_of(record, true); };
    auto new_key = [&](const Record& record) { return key_of(record, false); };
    std::vector<std::uint32_t> old_order = by_key(old_list, old_key);
    std::vector<std::uint32_t> new_order = by_key(new_list, new_key);
    std::size_t i = 0, j = 0;
    while (i < old_order.size() && j < new_order.size()) {
      std::uint64_t from = old_key(old_list[old_order[i]]), to = new_key(new_list[new_order[j]]);
      if (from < to) {
        ++i;
      } else if (to < from) {
        ++j;
      } else {
        old_of_new[new_order[j]] = old_order[i];
        old_kept[old_order[i]] = true;
        ++i;
        ++j;
      }
    }
  }

  // Each record of the new run with its match in the old, or nullptr.
  template <typename Visit>
  void for_each_new(Visit&& visit) const {
    for (std::size_t i = 0; i < new_records.size(); ++i) {
      visit(new_records[i], old_of_new[i] == unmatched ? nullptr : &old_records[old_of_new[i]]);
    }
  }
  template <typename Visit>
  void for_each_removed(Visit&& visit) const {
    for (std::size_t i = 0; i < old_records.size(); ++i) {
      if (!old_kept[i]) {
        visit(old_records[i]);
      }
    }
  }
};

// The lines of one group, written under its heading when there are any.
struct Group {
  const char* heading;
  std::vector<std::string> lines = {};
};

std::string text(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    joined += part;
  }
  return joined;
}

// A field as a line shows it: control characters escaped, and quoted where it could be read
// otherwise: when it holds what separates the fields of its line (": " and " -> " in every
// line, `also` in some), begins or ends with a blank, or is the word that stands for no value.
std::string shown(std::string_view field, std::string_view also = {}) {
  if (!field.empty() && (field.front() == ' ' || field.back() == ' ' || field == "(none)")) {
    return quoted_terminal_text(field);
  }
  return terminal_field(field, {": ", " -> ", also});
}

std::string or_none(std::string_view field) {
  return field.empty() ? "(none)" : shown(field);
}

std::string change(std::string_view name, std::string_view from, std::string_view to) {
  return text({name, ": ", or_none(from), " -> ", or_none(to)});
}

void diff_columns(const Runs& runs, std::vector<Group>& groups) {
  const Dictionary &before_run = runs.old_run, &now_run = runs.new_run;
  Matched<Column> columns(before_run.columns, now_run.columns,
                          [&](const Column& column, bool in_old) {
                            return key(in_old ? column.name : runs.to_old[column.name], 0);
                          });
  Group added{"Columns added"}, removed{"Columns removed"}, types{"Types changed"},
      lengths{"Lengths changed"}, expressions{"Expressions changed"};
  columns.for_each_new([&](const Column& now, const Column* before) {
    std::string name = shown(now_run.text(now.name));
    if (!before) {
      added.lines.push_back(name);
      return;
    }
    if (!runs.same(before->type, now.type)) {
      types.lines.push_back(change(name, before_run.text(before->type), now_run.text(now.type)));
    }
    if (!runs.same(before->length, now.length)) {
      lengths.lines.push_back(
          change(name, before_run.text(before->length), now_run.text(now.length)));
    }
    if (before->has_expression != now.has_expression ||
        !runs.same(before->expression, now.expression)) {
      expressions.lines.push_back(
          change(name, before_run.text(before->expression), now_run.text(now.expression)));
    }
  });
  columns.for_each_removed([&](const Column& before) {
    removed.lines.emplace_back(shown(before_run.text(before.name)));
  });
  for (Group* group : {&added, &removed, &types, &lengths, &expressions}) {
    groups.push_back(std::move(*group));
  }
}

std::string table_line(const Dictionary& run, const ColumnTable& entry) {
  std::string column = shown(run.text(entry.column)), table = shown(run.text(entry.table), " ("),
              marker = shown(run.text(entry.key));
  return marker.empty() ? text({column, ": ", table})
                        : text({column, ": ", table, " (", marker, ")"});
}

void diff_tables(const Runs& runs, std::vector<Group>& groups) {
  const Dictionary &before_run = runs.old_run, &now_run = runs.new_run;
  Matched<ColumnTable> tables(
      before_run.tables, now_run.tables, [&](const ColumnTable& entry, bool in_old) {
        return in_old ? key(entry.column, entry.table)
                      : key(runs.to_old[entry.column], runs.to_old[entry.table]);
      });
  Group gained{"Tables gained"}, lost{"Tables lost"}, keys{"Key markers changed"};
  tables.for_each_new([&](const ColumnTable& now, const ColumnTable* before) {
    if (!before) {
      gained.lines.push_back(table_line(now_run, now));
    } else if (!runs.same(before->key, now.key)) {
      keys.lines.push_back(change(text({shown(now_run.text(now.column), " in "), " in ",
                                        shown(now_run.text(now.table), " in ")}),
                                  before_run.text(before->key), now_run.text(now.key)));
    }
  });
  tables.for_each_removed(
      [&](const ColumnTable& before) { lost.lines.push_back(table_line(before_run, before)); });
  for (Group* group : {&gained, &lost, &keys}) {
    groups.push_back(std::move(*group));
  }
}

std::string use_line(const Dictionary& run, const ColumnUse& use) {
  return text({shown(run.text(use.owner)), ": ", shown(run.text(use.column))});
}

void diff_uses(const Runs& runs, const std::vector<ColumnUse>& old_uses,
               const std::vector<ColumnUse>& new_uses, const char* added_heading,
               const char* removed_heading, std::vector<Group>& groups) {
  Matched<ColumnUse> uses(old_uses, new_uses, [&](const ColumnUse& use, bool in_old) {
    return in_old ? key(use.owner, use.column)
                  : key(runs.to_old[use.owner], runs.to_old[use.column]);
  });
  Group added{added_heading}, removed{removed_heading};
  uses.for_each_new([&](const ColumnUse& now, const ColumnUse* before) {
    if (!before) {
      added.lines.push_back(use_line(runs.new_run, now));
    }
  });
  uses.for_each_removed(
      [&](const ColumnUse& before) { removed.lines.push_back(use_line(runs.old_run, before)); });
  groups.push_back(std::move(added));
  groups.push_back(std::move(removed));
}

}  // namespace

bool write_diff(const Dictionary& old_dictionary, const Dictionary& new_dictionary,
                TextWriter& out) {
  Runs runs(old_dictionary, new_dictionary);
  std::vector<Group> groups;
  diff_columns(runs, groups);
  diff_tables(runs, groups);
  diff_uses(runs, old_dictionary.forms, new_dictionary.forms, "Form usage added",
            "Form usage removed", groups);
  diff_uses(runs, old_dictionary.reports, new_dictionary.reports, "Report usage added",
            "Report usage removed", groups);
  bool changed = false;
  for (const Group& group : groups) {
    if (group.lines.empty()) {
      continue;
    }
    write_text(out, text({changed ? "\n" : "", group.heading, ":\n"}));
    for (const std::string& line : group.lines) {
      write_text(out, text({"  ", line, "\n"}));
    }
    changed = true;
  }
  return changed;
}
