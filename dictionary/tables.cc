// The table records of a column, and the table box that shows them.
#include "dictionary/tables.h"

#include <charconv>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/screen_plan.h"
#include "dictionary/column_run.h"
#include "records/load_record.h"

namespace {

// "│%-3d%8s %1s │" with the entry's number, name and key, built without a format: the box
// is drawn for every column. A row of a number under 1000 fills the box from side to side.
constexpr std::size_t number_width = 3, name_width = 8, key_width = 1;
static_assert(1 + number_width + name_width + 1 + key_width + 2 ==
              static_cast<std::size_t>(table_box.width()));

struct BoxRow {
  char text[48];
  std::size_t size = 0;

  void put(std::string_view part) {
    std::memcpy(text + size, part.data(), part.size());
    size += part.size();
  }
  void pad(std::size_t width, std::size_t used) {
    for (; used < width; ++used) {
      text[size++] = ' ';
    }
  }
};

std::string_view build_box_row(BoxRow& row, long long number, const NameEntry& entry) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  std::string_view number_text(digits, static_cast<std::size_t>(end - digits));
  row.size = 0;
  row.put("\xB3");
  row.put(number_text);
  row.pad(number_width, number_text.size());
  row.pad(name_width, entry_name(entry).size());
  row.put(entry_name(entry));
  row.put(" ");
  row.pad(key_width, entry_key(entry).size());
  row.put(entry_key(entry));
  row.put(" \xB3");
  return {row.text, row.size};
}

// A row number for console_goto: rows past the window are ignored there, however far past.
int window_row(long long number) {
  return number < 100 ? static_cast<int>(number) : 100;
}

}  // namespace

void list_write_tables(ColumnRun& run, NameList& list, std::string_view column_name,
                       LoadFile& file) {
  list_for_each(list, [&](const NameEntry& entry) {
    write_table_record(file, column_name, entry_name(entry), entry_key(entry));
    ++run.table_records;
  });
}

void show_table_box(Console& console, NameList& list) {
  console_window(console, table_box_window.left, table_box_window.top, table_box_window.right,
                 table_box_window.bottom);
  console_clear(console);
  long long number = 0;
  BoxRow row;
  list_for_each(list, [&](const NameEntry& entry) {
    // Past the window's last row the move is ignored and the row goes where the cursor
    // stands, scrolling the box: it ends showing the last entries.
    ++number;
    console_goto(console, 1, window_row(number));
    console_write(console, build_box_row(row, number, entry));
  });
  console_goto(console, 1, window_row(number + 1));
  console_write(console, box_bottom_border);
  console_window(console, 1, 1, screen_width, screen_height);
  console_low_intensity(console);
}
