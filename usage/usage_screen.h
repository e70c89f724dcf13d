// What a usage pass shows: its load file's name in the FILES box, each line read on row 1,
// and the column and the count of the last record written. The last line and record are
// drawn when the screen is next looked at.
#pragma once

#include <string>
#include <string_view>

struct Console;

struct UsageScreen {
  std::string_view last_piece;
  bool piece_to_show = false;
  std::string_view last_column;
  long long matches = 0;
  long long matches_shown = 0;
  int count_row = 0;
  // The texts are views into the listing's block while it lasts, and copies kept after it.
  std::string kept_piece, kept_column;
};

// The start of a pass: rows 3 and 4 cleared, the usage box drawn by the first pass, and the
// load file's name on the pass's row of the FILES box.
void start_usage_screen(Console& console, UsageScreen& screen, bool first_pass,
                        std::string_view load_file_name);

// Draws the last line read and the last record written, when not yet shown.
void show_usage_screen(Console& console, UsageScreen& screen);

// Copies the texts shown out of the block they point into, which is about to be reused.
void keep_usage_texts(UsageScreen& screen);
