// The names of the columns the column listing starts, for the usage passes' lookups: gathered
// in listing order as 8-byte names, one copy each, and indexed once, before the first lookup.
#pragma once

#include <string_view>
#include <vector>

#include "dictionary/name_index.h"
#include "records/column_line.h"

struct StartedColumns {
  std::vector<ColumnName> names;  // repeats included
  NameIndex index;
  bool indexed = false;
};

// No names: the blank name is then the one known, for a listing that starts no column leaves
// only that. The storage of the names stays for the next use, however large.
void names_clear(StartedColumns& names);

void names_add(StartedColumns& names, const ColumnName& name);
// Adds the names of a part of the listing read apart, in their order.
void names_add_all(StartedColumns& names, const StartedColumns& from);

// Builds the index now; from then on names_known and names_prefetch only read, and several
// threads may look up at once.
void names_build_index(StartedColumns& names);

// Whether `name` is exactly (letter case and blanks included) a name added, or the blank name
// while none is; the index must be built.
bool names_known(const StartedColumns& names, std::string_view name);

// Makes a coming names_known of `name` faster: lookups asked for ahead overlap their waits on
// memory. Returns where that lookup starts, for names_known_at.
std::size_t names_prefetch(const StartedColumns& names, std::string_view name);
// names_known for the start that names_prefetch gave for `name`: the name is not hashed again.
bool names_known_at(const StartedColumns& names, std::string_view name, std::size_t start);
