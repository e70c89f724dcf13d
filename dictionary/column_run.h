// The column pass's share of the run: the screen it draws on, and what it gives the run as it
// goes, the name of every column the listing starts and the counts the FILES box shows.
#pragma once

#include "dictionary/started_columns.h"

struct Console;

// The run's pass has the run's; a part done apart has one of its own, on a screen of its own,
// which the join adds into the run's.
struct ColumnRun {
  explicit ColumnRun(Console& screen) : console(screen) {}

  Console& console;
  StartedColumns column_names;  // every column that the column listing starts, repeats included
  long long accepted_lines = 0;
  long long column_records = 0;
  long long table_records = 0;
};
