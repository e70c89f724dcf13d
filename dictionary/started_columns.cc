// The column names: a list in listing order, and its index.
#include "dictionary/started_columns.h"

#include "records/listing_fields.h"

namespace {

std::string_view text_of(const ColumnName& name) {
  return {name.data(), name.size()};
}

}  // namespace

void names_clear(StartedColumns& names) {
  names.names.clear();
  index_clear(names.index);
  names.indexed = false;
}

void names_add(StartedColumns& names, const ColumnName& name) {
  names.names.push_back(name);
  if (names.indexed) {
    index_add(names.index, text_of(name));
  }
}

void names_add_all(StartedColumns& names, const StartedColumns& from) {
  if (names.indexed) {
    for (const ColumnName& name : from.names) {
      names_add(names, name);
    }
  } else {
    names.names.insert(names.names.end(), from.names.begin(), from.names.end());
  }
}

void names_build_index(StartedColumns& names) {
  if (names.indexed) {
    return;
  }
  // Each insert waits on memory; asked for 24 names ahead, the waits overlap (8 ahead took 27 ms
  // for a million names, 24 took 20, 16 and 48 more: bench/kelvor_bench insert_into_column_names).
  constexpr std::size_t ahead = 24;
  std::vector<ColumnName>& list = names.names;
  index_reserve(names.index, list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i + ahead < list.size()) {
      index_prefetch(names.index, text_of(list[i + ahead]));
    }
    index_add(names.index, text_of(list[i]));
  }
  names.indexed = true;
}

bool names_known(const StartedColumns& names, std::string_view name) {
  return names.names.empty() ? name == blank_name : index_contains(names.index, name);
}

std::size_t names_prefetch(const StartedColumns& names, std::string_view name) {
  return index_prefetch(names.index, name);
}

bool names_known_at(const StartedColumns& names, std::string_view name, std::size_t start) {
  return names.names.empty() ? name == blank_name : index_contains_at(names.index, name, start);
}
