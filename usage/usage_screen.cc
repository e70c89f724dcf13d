// What a usage pass puts on the screen.
#include "usage/usage_screen.h"

#include "console/console.h"

namespace {

constexpr int first_pass_row = 14, second_pass_row = 15;
constexpr int name_column = 61, count_column = 74;
constexpr int box_left = 32, box_top = 4, box_column = 35, box_row = 5;
constexpr int table_box_right = 47, table_box_bottom = 20;

void keep(std::string_view& text, std::string& kept) {
  if (text.data() != kept.data()) {
    kept.assign(text);
    text = kept;
  }
}

}  // namespace

void start_usage_screen(Console& console, UsageScreen& screen, bool first_pass,
                        std::string_view load_file_name) {
  screen.count_row = first_pass ? first_pass_row : second_pass_row;
  console_goto(console, 1, 3);
  console_clear_eol(console);
  console_goto(console, 1, 4);
  console_print(console, "%s", std::string_view("                          "));
  if (first_pass) {
    console_window(console, box_left, box_top + 1, table_box_right, table_box_bottom);
    console_clear(console);
    console_window(console, 1, 1, screen_width, screen_height);
    console_goto(console, box_left, box_top);
    console_print(console, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    console_goto(console, box_left, box_top + 1);
    console_print(console, "\xB3              \xB3");
    console_goto(console, box_left, box_top + 2);
    console_print(console, "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  }
  console_goto(console, name_column, screen.count_row);
  console_print(console, "%s", load_file_name);
}

void show_usage_screen(Console& console, UsageScreen& screen) {
  if (screen.piece_to_show) {
    console_goto(console, 1, 1);
    console_clear_eol(console);
    console_print(console, "%s", screen.last_piece);
    screen.piece_to_show = false;
  }
  if (screen.matches != screen.matches_shown) {
    console_goto(console, box_column, box_row);
    console_print(console, "%8s", screen.last_column);
    console_goto(console, count_column, screen.count_row);
    console_print(console, "%d", screen.matches);
    screen.matches_shown = screen.matches;
  }
}

void keep_usage_texts(UsageScreen& screen) {
  keep(screen.last_piece, screen.kept_piece);
  keep(screen.last_column, screen.kept_column);
}
