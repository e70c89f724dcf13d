// What the load files of a run must hold, worked out from the bytes of the listings alone,
// and the checks of a run's output against it. A check that fails is a finding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.h"

// The names of the columns that the column listing starts, in the order of their first
// lines, repeats included.
std::vector<std::string> started_column_names(std::string_view column_listing);

// Checks the run's exit status and every load file: each record one line ending in CR LF in
// the quoted layout with fields of the right widths, one column record per first line, each
// column's tables in name order, usage records only for started columns, and every byte as
// the listings give it.
void check_run(const Listings& listings, const RunOutput& output);
