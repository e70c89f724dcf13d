// Records are matched by their names and the occurrence of those names; the additions and
// changes are listed in the new run's order, the removals in the old run's.
#include "dict/dictionary_diff.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t unmatched = UINT32_MAX;

// The names that match a record with its counterpart.
struct Key {
  std::string_view first, second;
  auto operator<=>(const Key&) const = default;
};

// The records' numbers ordered by their names, records with the same names in file order.
template <typename Record, typename Names>
std::vector<std::uint32_t> by_names(const std::vector<Record>& records, Names& names) {
  std::vector<std::uint32_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = static_cast<std::uint32_t>(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return names(records[a]) < names(records[b]);
  });
  return order;
}

// The records of one kind in both runs, matched: the k-th record of some names in the old run
// with the k-th of the same names in the new one. Both runs are put in order of their names
// and walked side by side, which costs a sort rather than a lookup per record.
template <typename Record>
struct Matched {
  const std::vector<Record>& old_records;
  const std::vector<Record>& new_records;
  std::vector<std::uint32_t> old_of_new;  // by new record: its old record, or unmatched
  std::vector<bool> old_kept;             // by old record: matched by a new one

  template <typename Names>
  Matched(const std::vector<Record>& old_list, const std::vector<Record>& new_list, Names&& names)
      : old_records(old_list),
        new_records(new_list),
        old_of_new(new_list.size(), unmatched),
        old_kept(old_list.size(), false) {
    std::vector<std::uint32_t> old_order = by_names(old_list, names);
    std::vector<std::uint32_t> new_order = by_names(new_list, names);
    std::size_t i = 0, j = 0;
    while (i < old_order.size() && j < new_order.size()) {
      Key old_key = names(old_list[old_order[i]]), new_key = names(new_list[new_order[j]]);
      if (old_key < new_key) {
        ++i;
      } else if (new_key < old_key) {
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

std::string_view or_none(std::string_view field) {
  return field.empty() ? "(none)" : field;
}

std::string change(std::string_view name, std::string_view from, std::string_view to) {
  return text({name, ": ", or_none(from), " -> ", or_none(to)});
}

void diff_columns(const Dictionary& old_dictionary, const Dictionary& new_dictionary,
                  std::vector<Group>& groups) {
  Matched<Column> columns(old_dictionary.columns, new_dictionary.columns, [](const Column& column) {
    return Key{column.name, {}};
  });
  Group added{"Columns added"}, removed{"Columns removed"}, types{"Types changed"},
      lengths{"Lengths changed"}, expressions{"Expressions changed"};
  columns.for_each_new([&](const Column& now, const Column* before) {
    if (!before) {
      added.lines.emplace_back(now.name);
      return;
    }
    if (before->type != now.type) {
      types.lines.push_back(change(now.name, before->type, now.type));
    }
    if (before->length != now.length) {
      lengths.lines.push_back(change(now.name, before->length, now.length));
    }
    if (before->has_expression != now.has_expression || before->expression != now.expression) {
      expressions.lines.push_back(change(now.name, before->expression, now.expression));
    }
  });
  columns.for_each_removed([&](const Column& before) { removed.lines.emplace_back(before.name); });
  for (Group* group : {&added, &removed, &types, &lengths, &expressions}) {
    groups.push_back(std::move(*group));
  }
}

std::string table_line(const ColumnTable& entry) {
  return entry.key.empty() ? text({entry.column, ": ", entry.table})
                           : text({entry.column, ": ", entry.table, " (", entry.key, ")"});
}

void diff_tables(const Dictionary& old_dictionary, const Dictionary& new_dictionary,
                 std::vector<Group>& groups) {
  Matched<ColumnTable> tables(old_dictionary.tables, new_dictionary.tables,
                              [](const ColumnTable& entry) {
                                return Key{entry.column, entry.table};
                              });
  Group gained{"Tables gained"}, lost{"Tables lost"}, keys{"Key markers changed"};
  tables.for_each_new([&](const ColumnTable& now, const ColumnTable* before) {
    if (!before) {
      gained.lines.push_back(table_line(now));
    } else if (before->key != now.key) {
      keys.lines.push_back(change(text({now.column, " in ", now.table}), before->key, now.key));
    }
  });
  tables.for_each_removed(
      [&](const ColumnTable& before) { lost.lines.push_back(table_line(before)); });
  for (Group* group : {&gained, &lost, &keys}) {
    groups.push_back(std::move(*group));
  }
}

void diff_uses(const std::vector<ColumnUse>& old_uses, const std::vector<ColumnUse>& new_uses,
               const char* added_heading, const char* removed_heading, std::vector<Group>& groups) {
  Matched<ColumnUse> uses(old_uses, new_uses, [](const ColumnUse& use) {
    return Key{use.owner, use.column};
  });
  Group added{added_heading}, removed{removed_heading};
  uses.for_each_new([&](const ColumnUse& now, const ColumnUse* before) {
    if (!before) {
      added.lines.push_back(text({now.owner, ": ", now.column}));
    }
  });
  uses.for_each_removed([&](const ColumnUse& before) {
    removed.lines.push_back(text({before.owner, ": ", before.column}));
  });
  groups.push_back(std::move(added));
  groups.push_back(std::move(removed));
}

}  // namespace

bool write_diff(const Dictionary& old_dictionary, const Dictionary& new_dictionary,
                TextWriter& out) {
  std::vector<Group> groups;
  diff_columns(old_dictionary, new_dictionary, groups);
  diff_tables(old_dictionary, new_dictionary, groups);
  diff_uses(old_dictionary.forms, new_dictionary.forms, "Form usage added", "Form usage removed",
            groups);
  diff_uses(old_dictionary.reports, new_dictionary.reports, "Report usage added",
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
