// The usage stage at the end of the run: which columns the forms and the reports use. Each
// pass reads a selection listing and writes one usage record for each line that names a
// known column.
#pragma once

#include <string_view>

struct StartedColumns;
struct Console;
struct LoadFile;
struct Pipeline;
struct RunFiles;
struct TextInput;

// What the usage passes work with: the screen, the columns they look up (the column pass's,
// whose index is built before the first lookup), the run's files, where the passes' own are
// added and their failures noted, and how many passes have run.
struct UsageStage {
  Console& console;
  StartedColumns& column_names;
  RunFiles& files;
  int passes = 0;
};

// The form pass ("forms.sel" into "forms.lod"), then the report pass ("reports.sel" into
// "reports.lod"), in the current directory. A pass whose listing is missing is skipped
// without a word, and its load file, one left there by an earlier run, is emptied (never
// made) unless it is one of stage.files.in_use; a listing that is there but cannot be opened,
// and a load file that cannot be created, is locked by another run or is the same file as one
// of stage.files.in_use, skip the pass too and are noted among the run's failures (`stage.files`).
void run_usage_stage(UsageStage& stage, Pipeline& pipeline);

// Reads the listing to its end, writes the usage records to the load file and closes both.
void run_usage_pass(UsageStage& stage, TextInput& listing, LoadFile& load_file,
                    std::string_view load_file_name, Pipeline& pipeline);
