// The command line: the two arguments that answer a question instead of running (--help and
// --version), decided before anything else so that asking never opens, creates or empties a
// file, and the file set that every other command line names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The usage text that --help prints.
std::string_view help_text();

// What --version prints: "kelvor 1.1.0" and a line feed.
std::string version_text();

// The text to print on standard output when the command line (the program's name not counted)
// is exactly one of -h, --help, -V or --version; nothing for every other command line, which
// runs as it always has.
std::optional<std::string> informational_text(std::span<const std::string_view> arguments);

// Prints the answer when the command line asks for one and gives the exit status: 0, or 3 with
// "PROGRAM: standard output: REASON" on standard error when it could not be written. Nothing
// for every other command line.
std::optional<int> answer_question(std::string_view program,
                                   std::span<const std::string_view> arguments);

// The column listing to read and the two load files to write, with the names as given.
struct FileSet {
  std::string_view input, column_file, table_file;
  bool from_command_line;
};

// Three or more arguments (the program's name not counted) name the file set; with fewer it
// is the default one.
FileSet choose_file_set(std::span<const std::string_view> arguments);
