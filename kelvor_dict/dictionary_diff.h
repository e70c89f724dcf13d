// What changed between two runs' dictionaries, grouped and in a stable order: columns added
// and removed; types, lengths and expressions changed; tables gained and lost by a column;
// key markers changed; form and report usage added and removed. A name that stands several
// times is compared by its occurrences in order: the second in the old run with the second in
// the new one.
#pragma once

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/output_file.h"

// Two runs' dictionaries numbered alike: the new one was loaded into the old one's texts, and
// holds the texts of both.
struct DiffRuns {
  Dictionary old_run, new_run;
};

// Reads both runs; with a progress, each file is a step of it.
DiffRuns load_runs(const LoadPaths& old_paths, const LoadPaths& new_paths, Progress* progress);

// Writes the changes, nothing when there are none; true when something changed.
bool write_diff(const DiffRuns& runs, TextWriter& out);
