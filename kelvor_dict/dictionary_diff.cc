// Records are matched by their names and the occurrence of those names; the additions and
// changes are listed in the new run's order, the removals in the old run's.
#include "kelvor_dict/dictionary_diff.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kelvor_dict/failure.h"
#include "kelvor_dict/shown_text.h"

namespace {

constexpr std::uint32_t unmatched = UINT32_MAX;

// The two runs, numbered alike: records are matched and compared by numbers, not by text.
struct Runs {
  const Dictionary& old_run;
  const Dictionary& new_run;
  const Texts& texts;  // both runs' texts, which the new run holds

  std::string_view text(TextId id) const { return text_at(texts, id); }
};

// The names that match a record with its counterpart, as one number: the numbers of the two
// names.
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

  // `key_of(record)` is the record's key.
  template <typename Key>
  Matched(const std::vector<Record>& old_list, const std::vector<Record>& new_list, Key&& key_of)
      : old_records(old_list),
        new_records(new_list),
        old_of_new(new_list.size(), unmatched),
        old_kept(old_list.size(), false) {
    std::vector<std::uint32_t> old_order = by_key(old_list, key_of);
    std::vector<std::uint32_t> new_order = by_key(new_list, key_of);
    std::size_t i = 0, j = 0;
    while (i < old_order.size() && j < new_order.size()) {
      std::uint64_t from = key_of(old_list[old_order[i]]), to = key_of(new_list[new_order[j]]);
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
                          [](const Column& column) { return key(column.name, 0); });
  Group added{"Columns added"}, removed{"Columns removed"}, types{"Types changed"},
      lengths{"Lengths changed"}, expressions{"Expressions changed"};
  columns.for_each_new([&](const Column& now, const Column* before) {
    std::string name = shown(runs.text(now.name));
    if (!before) {
      added.lines.push_back(name);
      return;
    }
    if (before->type != now.type) {
      types.lines.push_back(change(name, runs.text(before->type), runs.text(now.type)));
    }
    if (before->length != now.length) {
      lengths.lines.push_back(change(name, runs.text(before->length), runs.text(now.length)));
    }
    if (before->has_expression != now.has_expression || before->expression != now.expression) {
      expressions.lines.push_back(
          change(name, runs.text(before->expression), runs.text(now.expression)));
    }
  });
  columns.for_each_removed(
      [&](const Column& before) { removed.lines.emplace_back(shown(runs.text(before.name))); });
  for (Group* group : {&added, &removed, &types, &lengths, &expressions}) {
    groups.push_back(std::move(*group));
  }
}

std::string table_line(const Runs& run, const ColumnTable& entry) {
  std::string column = shown(run.text(entry.column)), table = shown(run.text(entry.table), " ("),
              marker = shown(run.text(entry.key));
  return marker.empty() ? text({column, ": ", table})
                        : text({column, ": ", table, " (", marker, ")"});
}

void diff_tables(const Runs& runs, std::vector<Group>& groups) {
  const Dictionary &before_run = runs.old_run, &now_run = runs.new_run;
  Matched<ColumnTable> tables(before_run.tables, now_run.tables, [](const ColumnTable& entry) {
    return key(entry.column, entry.table);
  });
  Group gained{"Tables gained"}, lost{"Tables lost"}, keys{"Key markers changed"};
  tables.for_each_new([&](const ColumnTable& now, const ColumnTable* before) {
    if (!before) {
      gained.lines.push_back(table_line(runs, now));
    } else if (before->key != now.key) {
      keys.lines.push_back(change(
          text({shown(runs.text(now.column), " in "), " in ", shown(runs.text(now.table), " in ")}),
          runs.text(before->key), runs.text(now.key)));
    }
  });
  tables.for_each_removed(
      [&](const ColumnTable& before) { lost.lines.push_back(table_line(runs, before)); });
  for (Group* group : {&gained, &lost, &keys}) {
    groups.push_back(std::move(*group));
  }
}

std::string use_line(const Runs& run, const ColumnUse& use) {
  return text({shown(run.text(use.owner)), ": ", shown(run.text(use.column))});
}

void diff_uses(const Runs& runs, const std::vector<ColumnUse>& old_uses,
               const std::vector<ColumnUse>& new_uses, const char* added_heading,
               const char* removed_heading, std::vector<Group>& groups) {
  Matched<ColumnUse> uses(old_uses, new_uses,
                          [](const ColumnUse& use) { return key(use.owner, use.column); });
  Group added{added_heading}, removed{removed_heading};
  uses.for_each_new([&](const ColumnUse& now, const ColumnUse* before) {
    if (!before) {
      added.lines.push_back(use_line(runs, now));
    }
  });
  uses.for_each_removed(
      [&](const ColumnUse& before) { removed.lines.push_back(use_line(runs, before)); });
  groups.push_back(std::move(added));
  groups.push_back(std::move(removed));
}

// The bytes of a file from `at`, as many as `room` holds or the file has; 0 at its end or on
// an error, which the file's reader meets and tells.
std::size_t read_at(int fd, char* into, std::size_t room, off_t at) {
  while (true) {
    ssize_t got = ::pread(fd, into, room, at);
    if (got >= 0 || errno != EINTR) {
      return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
  }
}

// The line feeds among a file's first `size` bytes.
long long lines_within(int fd, off_t size) {
  constexpr std::size_t block = 1 << 20;
  auto bytes = std::make_unique_for_overwrite<char[]>(block);
  long long lines = 0;
  for (off_t at = 0; at < size;) {
    std::size_t got = read_at(fd, bytes.get(), std::min<off_t>(block, size - at), at);
    if (got == 0) {
      break;
    }
    lines += std::count(bytes.get(), bytes.get() + got, '\n');
    at += static_cast<off_t>(got);
  }
  return lines;
}

// How much of a file of each run its dictionary needs: the lines the two files begin with
// alike are the same records, matched to each other and unchanged, so that neither run keeps
// them, and a new file of the old file's bytes need not be read. (A record after them is the
// same occurrence of its names in both runs as it would be without them.) The files are
// compared a block at a time, and only up to their first difference are their lines counted.
std::pair<FilePart, FilePart> shared_parts(int old_fd, int new_fd) {
  if (old_fd < 0 || new_fd < 0) {  // a usage file missing: none of its records is shared
    return {FilePart{}, FilePart{}};
  }
  constexpr std::size_t block = 1 << 20;
  auto old_bytes = std::make_unique_for_overwrite<char[]>(block);
  auto new_bytes = std::make_unique_for_overwrite<char[]>(block);
  off_t at = 0;
  while (true) {
    std::size_t old_got = read_at(old_fd, old_bytes.get(), block, at);
    std::size_t new_got = read_at(new_fd, new_bytes.get(), block, at);
    if (old_got == new_got && std::memcmp(old_bytes.get(), new_bytes.get(), old_got) == 0) {
      if (old_got == 0) {  // both files end here: the new file is the old one's bytes
        return {FilePart{true, every_record}, FilePart{false, every_record}};
      }
      at += static_cast<off_t>(old_got);
      continue;
    }
    const char* first_other =
        std::mismatch(old_bytes.get(), old_bytes.get() + std::min(old_got, new_got),
                      new_bytes.get())
            .first;
    long long lines = lines_within(old_fd, at + (first_other - old_bytes.get()));
    return {FilePart{true, lines}, FilePart{true, lines}};
  }
}

}  // namespace

DiffRuns load_runs(const LoadPaths& old_paths, const LoadPaths& new_paths, Progress* progress) {
  LoadSet old_set(old_paths);
  old_set.progress = progress;
  // The new run's files are opened beside the old run's, to find the lines they share; a
  // failure to open them is told once the old run is read, as it would be if they were opened
  // then.
  std::unique_ptr<LoadSet> new_set;
  std::exception_ptr new_failure;
  try {
    new_set = std::make_unique<LoadSet>(new_paths);
    new_set->progress = progress;
  } catch (const Failure&) {
    new_failure = std::current_exception();
  }
  RunParts old_parts, new_parts;
  if (new_set) {
    std::tie(old_parts.columns, new_parts.columns) =
        shared_parts(old_set.columns_fd, new_set->columns_fd);
    std::tie(old_parts.tables, new_parts.tables) =
        shared_parts(old_set.tables_fd, new_set->tables_fd);
    std::tie(old_parts.forms, new_parts.forms) = shared_parts(old_set.forms_fd, new_set->forms_fd);
    std::tie(old_parts.reports, new_parts.reports) =
        shared_parts(old_set.reports_fd, new_set->reports_fd);
  }
  DiffRuns runs;
  runs.old_run = load_dictionary(old_set, old_parts);
  if (new_failure) {
    std::rethrow_exception(new_failure);
  }
  // A file of the new run that is the old run's bytes, with the same column file, holds
  // records checked as the old run's were: it is not read. With another column file every
  // record is checked again, against the new run's columns.
  if (new_parts.columns.read) {
    new_parts.tables.read = new_parts.forms.read = new_parts.reports.read = true;
  } else {
    new_set->known = std::move(old_set.known);
  }
  // One numbering of both runs' texts: the records are compared by number, and a text the
  // runs share is kept once.
  runs.new_run = load_dictionary(*new_set, new_parts, std::move(runs.old_run.texts));
  forget_lookup(runs.new_run.texts);
  return runs;
}

bool write_diff(const DiffRuns& loaded, TextWriter& out) {
  const Dictionary &old_dictionary = loaded.old_run, &new_dictionary = loaded.new_run;
  Runs runs{old_dictionary, new_dictionary, new_dictionary.texts};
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
