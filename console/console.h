// The text console: an 80 by 25 screen of code page 437 cells with one window, a cursor and a
// current attribute. Every screen write of the program goes through these functions. The
// screen is an in-memory model; whoever shows it (the terminal, a test) says when through
// the two hooks below.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "console/format.h"

inline constexpr int screen_width = 80;
inline constexpr int screen_height = 25;
inline constexpr std::uint8_t default_attribute = 0x07;

struct Console {
  // Cells row by row, each row screen_width wide. Glyphs and attributes are kept apart so a
  // run of text is a plain copy.
  std::array<std::uint8_t, screen_width * screen_height> glyphs;
  std::array<std::uint8_t, screen_width * screen_height> attributes;
  // Window and cursor in 1-based screen coordinates; the cursor is always inside the window.
  int left = 1, top = 1, right = screen_width, bottom = screen_height;
  int cursor_column = 1, cursor_row = 1;
  std::uint8_t attribute = default_attribute;

  // What a terminal needs beyond the cells: how often the whole screen was cleared and how
  // often the bell sounded, so that it can clear the terminal and ring it in turn.
  std::uint64_t screen_clears = 0;
  std::uint64_t bells = 0;

  // Fields that change with every line (counters, the current column, the last line read)
  // are put on the screen only when it is due to be looked at; set, every change is due, so
  // a test sees each step.
  bool show_every_change = false;

  // Whether the screen is due to be looked at now, and the look itself: a terminal's frame,
  // or a test's copy. Either may be empty.
  std::function<bool()> frame_due;
  std::function<void(const Console&)> show;

  Console();
};

// True when what is on the screen is about to be looked at: a frame is due, or every change
// is to be shown. The screen must then look exactly as if every field had been drawn as it
// changed.
inline bool console_due(Console& console) {
  return console.show_every_change || (console.frame_due && console.frame_due());
}

// Shows the screen to whoever looks at it: called once what is due has been drawn.
void console_show(Console& console);

void console_window(Console& console, int left, int top, int right, int bottom);
void console_goto(Console& console, int column, int row);
void console_clear(Console& console);
void console_clear_eol(Console& console);
void console_low_intensity(Console& console);

// Formats as format_text does (console/format.h) and writes the text; returns the number of
// characters produced. Texts are byte strings: a NUL byte is a character like any other.
int console_print_args(Console& console, std::string_view format,
                       std::initializer_list<PrintArg> args);

template <typename... Args>
int console_print(Console& console, std::string_view format, const Args&... args) {
  return console_print_args(console, format, {PrintArg(args)...});
}

// Writes the bytes as they stand, without formatting.
void console_write(Console& console, std::string_view text);

// True when writing the text only puts glyphs one after another: no control code in it but
// a line feed at its end.
bool console_plain_text(std::string_view text);
