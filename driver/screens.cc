// The frame drawn at the start and the closing screen.
#include "driver/screens.h"

#include <string>

#include "console/console.h"

namespace {

// Code page 437 line-drawing characters.
constexpr char vertical = '\xB3', horizontal = '\xC4', top_left = '\xDA', top_right = '\xBF',
               bottom_left = '\xC0', bottom_right = '\xD9', double_horizontal = '\xCD',
               double_vertical = '\xBA', double_top_left = '\xC9', double_top_right = '\xBB',
               double_bottom_left = '\xC8', double_bottom_right = '\xBC';

void put(Console& console, int column, int row, char glyph) {
  console_goto(console, column, row);
  console_print(console, "%c", glyph);
}

void print_at(Console& console, int column, int row, std::string_view text) {
  console_goto(console, column, row);
  console_print(console, "%s", text);
}

// A row of the closing screen: 50 characters, the text centred as the screen has it.
std::string box_row(char edge_left, char fill, char edge_right, int blanks_before = 48,
                    std::string_view text = "") {
  std::string row(1, edge_left);
  row.append(static_cast<std::size_t>(blanks_before), fill);
  row.append(text);
  row.append(48 - static_cast<std::size_t>(blanks_before) - text.size(), fill);
  row.push_back(edge_right);
  return row;
}

}  // namespace

void draw_frame(Console& console, std::string_view input_name, std::string_view column_file_name,
                std::string_view table_file_name) {
  console_clear(console);
  for (int column = 2; column <= 79; ++column) {
    put(console, column, 2, double_horizontal);
    put(console, column, 24, horizontal);
  }
  put(console, 52, 10, top_left);
  put(console, 78, 10, top_right);
  put(console, 52, 16, bottom_left);
  put(console, 78, 16, bottom_right);
  print_at(console, 62, 9, "FILES");
  for (int column = 53; column <= 77; ++column) {
    put(console, column, 10, horizontal);
    put(console, column, 16, horizontal);
  }
  print_at(console, 2, 3, "COLUMN     TYPE      LENGTH       TABLES        KEY");
  print_at(console, 32, 4, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  struct Label {
    int row;
    std::string_view text;
    std::string_view name;
  };
  const Label labels[] = {{11, "\xB3 INPUT: %s", input_name},
                          {12,
                           "\xB3"
                           "COLUMN: %s",
                           column_file_name},
                          {13, "\xB3 TABLE: %s", table_file_name},
                          {14, "\xB3  FORM:", ""},
                          {15, "\xB3REPORT:", ""}};
  for (const Label& label : labels) {
    console_goto(console, 52, label.row);
    console_print(console, label.text, label.name);
    put(console, 78, label.row, vertical);
  }
  print_at(console, 31, 25, "KELVOR by Vallakin");
}

void draw_closing_screen(Console& console) {
  console_clear(console);
  const std::string single_edge = box_row(vertical, ' ', vertical);
  const std::string double_edge = box_row(double_vertical, ' ', double_vertical);
  const std::string rows[] = {
      box_row(top_left, horizontal, top_right),
      single_edge,
      box_row(vertical, ' ', vertical, 21, "KELVOR"),
      box_row(vertical, ' ', vertical, 17, "DATA DICTIONARY"),
      single_edge,
      single_edge,
      box_row(vertical, ' ', vertical, 15, "ASCII Files Created"),
      single_edge,
      box_row(bottom_left, horizontal, bottom_right),
      "",
      box_row(double_top_left, double_horizontal, double_top_right),
      double_edge,
      double_edge,
      box_row(double_vertical, ' ', double_vertical, 15, "Returning to R:BASE"),
      double_edge,
      double_edge,
      double_edge,
      double_edge,
      box_row(double_bottom_left, double_horizontal, double_bottom_right),
  };
  int row = 3;
  for (const std::string& text : rows) {
    if (!text.empty()) {
      print_at(console, 17, row, text);
    }
    ++row;
  }
  print_at(console, 26, 19, "Run ornel2.cmd when you get back...");
}
