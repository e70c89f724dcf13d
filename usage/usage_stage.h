// The usage stage at the end of the run: which columns the forms and the reports use. Each
// pass reads a selection listing and writes one usage record for each line that names a
// known column.
#pragma once

#include <string_view>

struct LoadFile;
struct RunState;
struct TextInput;

// The form pass ("forms.sel" into "forms.lod"), then the report pass ("reports.sel" into
// "reports.lod"), in the current directory. A pass whose listing does not open is skipped
// without a word and its load file is not touched; a load file that cannot be created
// skips its pass too, and is noted among the run's failures.
void run_usage_stage(RunState& run);

// Reads the listing to its end, writes the usage records to the load file and closes both.
void run_usage_pass(RunState& run, TextInput& listing, LoadFile& load_file,
                    std::string_view load_file_name);
