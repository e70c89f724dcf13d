// The command line: the questions (help, version), answered before any file is touched, and the
// file set.
#include "driver/command_line.h"

#include <unistd.h>

#include <cstring>

#include "driver/exit_status.h"
#include "files/system_calls.h"
#include "kelvor_version.h"

std::string_view help_text() {
  return "Usage: kelvor [LISTING COLUMN-FILE TABLE-FILE]\n"
         "       kelvor --help | --version\n"
         "\n"
         "Builds the data dictionary of an R:BASE database from its listings. Reads the\n"
         "column listing LISTING and writes the load files COLUMN-FILE and TABLE-FILE;\n"
         "with fewer than three arguments these are columns.dat, kelvor1.dat and\n"
         "kelvor2.dat. Then reads forms.sel and reports.sel of the current directory,\n"
         "where they exist, and writes forms.lod and reports.lod there. The progress is\n"
         "shown on the terminal (/dev/tty); nothing is written to standard output.\n"
         "\n"
         "Options (each only as the one argument):\n"
         "  -h, --help     show this text and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0    every file was read and written\n"
         "  1    the default file set cannot be opened\n"
         "  2    the file set named on the command line cannot be opened\n"
         "  3    the run completed but a file failed (named on standard error)\n"
         "  4    out of memory\n"
         "  130  interrupted by Ctrl-C\n"
         "  143  ended by SIGTERM\n"
         "\n"
         "The listings, the load files and every message: man kelvor\n";
}

std::string version_text() {
  return "kelvor " + std::string(kelvor_version) + "\n";
}

std::optional<std::string> informational_text(std::span<const std::string_view> arguments) {
  if (arguments.size() != 1) {
    return std::nullopt;
  }
  if (arguments[0] == "-h" || arguments[0] == "--help") {
    return std::string(help_text());
  }
  if (arguments[0] == "-V" || arguments[0] == "--version") {
    return version_text();
  }
  return std::nullopt;
}

std::optional<int> answer_question(std::string_view program,
                                   std::span<const std::string_view> arguments) {
  std::optional<std::string> text = informational_text(arguments);
  if (!text) {
    return std::nullopt;
  }
  int error = 0;
  write_retrying(::write, STDOUT_FILENO, text->data(), text->size(), error);
  if (error == 0) {
    return exit_success;
  }
  std::string message = std::string(program) + ": standard output: " + std::strerror(error) + "\n";
  write_retrying(::write, STDERR_FILENO, message.data(), message.size(), error);
  return exit_file_failure;
}

FileSet choose_file_set(std::span<const std::string_view> arguments) {
  if (arguments.size() >= 3) {
    return {arguments[0], arguments[1], arguments[2], true};
  }
  return {"columns.dat", "kelvor1.dat", "kelvor2.dat", false};
}
