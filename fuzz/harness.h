// Runs the whole program, up to and including its closing screen, on listings given as
// bytes, in a private directory, and reads back the load files it wrote.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

struct Listings {
  std::string_view columns;                 // columns.dat
  std::optional<std::string_view> forms;    // forms.sel; none: there is no such file
  std::optional<std::string_view> reports;  // reports.sel
};

// The listings in one input: the column listing, then optionally "@forms.sel\n" and the form
// listing, then optionally "@reports.sel\n" and the report listing. A selection listing without
// its marker is no file at all.
Listings split_listings(std::string_view input);

struct RunOutput {
  int status = 0;
  std::string diagnostics;  // what the run sent to standard error
  // The load files as written; none: the run did not create the file.
  std::optional<std::string> column_file, table_file, forms_file, reports_file;
  Console screen;  // as it stands before the closing screen
};

// Runs twice with no arguments, so that the default file names are used: drawing every
// change, reading piece by piece; and drawing only when a terminal frame is due, at moments
// that the input decides (never, for some inputs), reading in small blocks split among
// threads in ways that the input decides. Both runs must give the same load files and the same
// screen before the closing screen, and the console's window and cursor must stay inside the 80 by
// 25 screen at every frame.
RunOutput run_on_listings(const Listings& listings);

// Reports a broken invariant on standard error, with the bytes at fault and what they
// should have been when known, and traps, so that the fuzzer keeps the input.
[[noreturn]] void finding(std::string_view what, std::string_view bytes = {},
                          std::optional<std::string_view> expected = std::nullopt);
