// Runs the whole program, up to and including its closing screen, on listings given as
// bytes, in a private directory, and reads back the load files it wrote.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct Listings {
  std::string_view columns;                 // columns.dat
  std::optional<std::string_view> forms;    // forms.sel; none: there is no such file
  std::optional<std::string_view> reports;  // reports.sel
};

struct RunOutput {
  int status = 0;
  std::string diagnostics;  // what the run sent to standard error
  // The load files as written; none: the run did not create the file.
  std::optional<std::string> column_file, table_file, forms_file, reports_file;
};

// Runs with no arguments, so that the default file names are used. The console is checked
// after every change: its window and cursor must stay inside the 80 by 25 screen.
RunOutput run_on_listings(const Listings& listings);

// Reports a broken invariant on standard error, with the bytes at fault and what they
// should have been when known, and traps, so that the fuzzer keeps the input.
[[noreturn]] void finding(std::string_view what, std::string_view bytes = {},
                          std::optional<std::string_view> expected = std::nullopt);
