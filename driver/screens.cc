// The frame drawn at the start and the closing screen.
#include "driver/screens.h"

#include <string>

#include "console/console.h"
#include "console/screen_plan.h"

namespace {

// Code page 437 line-drawing characters.
constexpr char vertical = '\xB3', horizontal = '\xC4', top_left = '\xDA', top_right = '\xBF',
               bottom_left = '\xC0', bottom_right = '\xD9', double_horizontal = '\xCD',
               double_vertical = '\xBA', double_top_left = '\xC9', double_top_right = '\xBB',
               double_bottom_left = '\xC8', double_bottom_right = '\xBC';

// Leaves the cursor just after the glyph, which draw_frame relies on to write a label straight
// after the left side.
void put(Console& console, int column, int row, char glyph) {
  console_goto(console, column, row);
  console_write(console, {&glyph, 1});
}

// The text goes in as an argument to "%s", so a percent sign in it is not taken as a format.
void print_at(Console& console, int column, int row, std::string_view text) {
  console_goto(console, column, row);
  console_print(console, "%s", text);
}

// A box of the closing screen on a cleared screen: its corners, its top and bottom lines, and
// its sides.
struct BoxGlyphs {
  // The order matters: draw_closing_screen fills these by position.
  char top_left, top_right, bottom_left, bottom_right, across, down;
};

void draw_box(Console& console, const ScreenBox& box, const BoxGlyphs& glyphs) {
  // The two corners take the other two columns, so a box 10 wide gets 8 glyphs across. A width
  // below 2 would turn into a huge length in the cast.
  std::string across(static_cast<std::size_t>(box.width() - 2), glyphs.across);
  print_at(console, box.left, box.top, std::string(1, glyphs.top_left) + across + glyphs.top_right);
  for (int row = box.top + 1; row < box.bottom; ++row) {
    put(console, box.left, row, glyphs.down);
    put(console, box.right, row, glyphs.down);
  }
  print_at(console, box.left, box.bottom,
           std::string(1, glyphs.bottom_left) + across + glyphs.bottom_right);
}

// The labels of the FILES box's rows, after its left side; the names given follow them.
struct Label {
  int row;
  std::string_view text;
};
// The order is tied to `names` in draw_frame, which is matched to these entries by index.
constexpr Label file_labels[] = {{input_row, " INPUT: "},
                                 {column_file_row, "COLUMN: "},
                                 {table_file_row, " TABLE: "},
                                 {form_row, "  FORM:"},
                                 {report_row, "REPORT:"}};

// A label of 8 characters fills columns left + 1 to left + 8, so names may start no earlier than
// left + 9.
constexpr bool labels_end_before_names() {
  for (const Label& label : file_labels) {
    if (files_box.left + 1 + static_cast<int>(label.text.size()) > file_name_column) {
      return false;
    }
  }
  return true;
}
static_assert(labels_end_before_names());

}  // namespace

void draw_frame(Console& console, std::string_view input_name, std::string_view column_file_name,
                std::string_view table_file_name) {
  // Must come first: the steps below write only their own cells, and older text would show between
  // them.
  console_clear(console);
  for (int column = rule_first_column; column <= rule_last_column; ++column) {
    put(console, column, top_rule_row, double_horizontal);
    put(console, column, bottom_rule_row, horizontal);
  }
  put(console, files_box.left, files_box.top, top_left);
  put(console, files_box.right, files_box.top, top_right);
  put(console, files_box.left, files_box.bottom, bottom_left);
  put(console, files_box.right, files_box.bottom, bottom_right);
  print_at(console, files_title_column, files_title_row, "FILES");
  for (int column = files_box.left + 1; column < files_box.right; ++column) {
    put(console, column, files_box.top, horizontal);
    put(console, column, files_box.bottom, horizontal);
  }
  print_at(console, heading_column, heading_row,
           "COLUMN     TYPE      LENGTH       TABLES        KEY");
  draw_table_box_top(console);
  // One entry for each of file_labels, in its order; the form and report rows have no name to show
  // yet.
  const std::string_view names[] = {input_name, column_file_name, table_file_name, "", ""};
  for (std::size_t i = 0; i < std::size(file_labels); ++i) {
    const Label& label = file_labels[i];
    put(console, files_box.left, label.row, vertical);
    console_write(console, label.text);
    console_write(console, names[i]);
    // Drawn after the name, at a fixed column, so the side survives a long name. With 17 columns
    // left after "COLUMN: ", a name of 19 loses its 18th character under the side and its 19th
    // stays visible to the right.
    put(console, files_box.right, label.row, vertical);
  }
  print_at(console, signature_column, signature_row, "KELVOR by Vallakin");
}

void draw_closing_screen(Console& console) {
  console_clear(console);
  draw_box(console, closing_upper_box,
           {top_left, top_right, bottom_left, bottom_right, horizontal, vertical});
  draw_box(console, closing_lower_box,
           {double_top_left, double_top_right, double_bottom_left, double_bottom_right,
            double_horizontal, double_vertical});
  // Written after the boxes, so a text wins any cell it shares with them, and the cursor stays
  // where the last text leaves it.
  for (const ScreenText& text : closing_texts) {
    print_at(console, text.column, text.row, text.text);
  }
}
