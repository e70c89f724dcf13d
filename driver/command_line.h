// The command line: its options (--help, --version, and any other that begins with "-"),
// decided before anything else so that asking, or mistyping, never opens, creates or empties
// a file and never draws; and the file set that every other command line names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The usage text that --help prints.
std::string_view help_text();

// What --version prints: "kelvor 1.1.0" and a line feed.
std::string version_text();

// The option of a command line (the program's name not counted) of fewer than three
// arguments: the first argument that begins with "-", other than "-" alone, unless "--" comes
// before it and ends the options. Nothing for three or more arguments, which are file names
// whatever they begin with.
std::optional<std::string_view> option_of(std::span<const std::string_view> arguments);

// The text to print on standard output when the command line's option is -h, --help, -V or
// --version; nothing for every other command line.
std::optional<std::string> informational_text(std::span<const std::string_view> arguments);

// Answers a command line that has an option, and gives the exit status: the answer to a
// question on standard output and 0, or 3 with "PROGRAM: standard output: REASON" on standard
// error when it could not be written; for any other option "PROGRAM: unrecognized option
// 'OPTION'" and "Try 'PROGRAM --help' for more information." on standard error and 2. Nothing
// for a command line without an option, which runs.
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
