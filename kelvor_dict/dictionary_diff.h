// What changed between two runs' dictionaries, grouped and in a stable order: columns added
// and removed; types, lengths and expressions changed; tables gained and lost by a column;
// key markers changed; form and report usage added and removed. A name that stands several
// times is compared by its occurrences in order: the second in the old run with the second in
// the new one.
#pragma once

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/output_file.h"

// Writes the changes, nothing when there are none; true when something changed.
bool write_diff(const Dictionary& old_dictionary, const Dictionary& new_dictionary,
                TextWriter& out);
