// The command line: its options (the questions, help and version, answered, any other
// refused) decided before any file is touched, and the file set.
#include "driver/command_line.h"

#include <unistd.h>

#include <cstring>

#include "driver/exit_status.h"
#include "files/system_calls.h"
#include "kelvor_version.h"
#include "records/load_record.h"

// answer_question writes this text as it stands, so the last line keeps its line feed, and the
// tests hold every line to 79 columns without tabs. The statuses are spelled out by hand: a change
// in exit_status.h has to be made here too.
std::string_view help_text() {
  return "Usage: kelvor [LISTING COLUMN-FILE TABLE-FILE]\n"
         "       kelvor --help | --version\n"
         "\n"
         "Builds the data dictionary of an R:BASE database from its listings. Reads the\n"
         "column listing LISTING and writes the load files COLUMN-FILE and TABLE-FILE;\n"
         "with fewer than three arguments these are columns.dat, kelvor1.dat and\n"
         "kelvor2.dat. Then reads forms.sel and reports.sel of the current directory,\n"
         "where they exist, and writes forms.lod and reports.lod there; the load file\n"
         "of a listing that is missing is emptied, never created. No file is created\n"
         "or emptied unless all three files of LISTING COLUMN-FILE TABLE-FILE open, and\n"
         "no load file may be one of the run's other files. The progress is shown on\n"
         "the terminal (/dev/tty); nothing is written to standard output.\n"
         "\n"
         "Options, with fewer than three arguments (the first argument that begins\n"
         "with \"-\" counts; \"-\" alone is no option and \"--\" ends them):\n"
         "  -h, --help     show this text and exit\n"
         "  -V, --version  show the version and exit\n"
         "Any other option is refused with status 2, and nothing is touched.\n"
         "\n"
         "Exit status:\n"
         "  0    every file was read and written\n"
         "  1    the default file set cannot be opened\n"
         "  2    the file set named on the command line cannot be opened, or an\n"
         "       unrecognized option\n"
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

// The view returned points into the caller's argument text and lives only as long as that does.
// The search stops at the first match: "-q --help" gives "-q", which is then refused, and the help
// is not shown.
std::optional<std::string_view> option_of(std::span<const std::string_view> arguments) {
  // The same bound as in choose_file_set, and the two must move together: "--help c.dat t.dat"
  // names a listing called "--help" and asks nothing.
  if (arguments.size() >= 3) {
    return std::nullopt;
  }
  for (std::string_view argument : arguments) {
    if (argument == "--") {
      return std::nullopt;
    }
    // An empty argument and a lone "-" are passed over without ending the search, so "- -V" still
    // gives "-V".
    if (argument.starts_with('-') && argument != "-") {
      return argument;
    }
  }
  return std::nullopt;
}

std::optional<std::string> informational_text(std::span<const std::string_view> arguments) {
  std::optional<std::string_view> option = option_of(arguments);
  // An empty optional equals no string, so a command line without an option falls through both
  // tests. The match is exact: "--HELP" and "--version=1" are options but get no text.
  if (option == "-h" || option == "--help") {
    return std::string(help_text());
  }
  if (option == "-V" || option == "--version") {
    return version_text();
  }
  return std::nullopt;
}

namespace {

// A failure here is dropped, as standard error is the last place to report to; the exit status
// still tells the caller.
void write_error(std::string_view text) {
  int ignored = 0;
  write_retrying(::write, STDERR_FILENO, text.data(), text.size(), ignored);
}

}  // namespace

std::optional<int> answer_question(std::string_view program,
                                   std::span<const std::string_view> arguments) {
  // Looked up here as well because informational_text returns nothing both for no option and for
  // an unknown one, and only the first may go on to a run.
  std::optional<std::string_view> option = option_of(arguments);
  if (!option) {
    return std::nullopt;
  }
  std::optional<std::string> text = informational_text(arguments);
  if (!text) {
    write_error(std::string(program) + ": unrecognized option '" + std::string(*option) +
                "'\nTry '" + std::string(program) + " --help' for more information.\n");
    return exit_unrecognized_option;
  }
  int error = 0;
  write_retrying(::write, STDOUT_FILENO, text->data(), text->size(), error);
  if (error == 0) {
    return exit_success;
  }
  write_error(std::string(program) + ": standard output: " + std::strerror(error) + "\n");
  return exit_file_failure;
}

FileSet choose_file_set(std::span<const std::string_view> arguments) {
  // Arguments after the third are ignored, and one or two replace nothing: "a b" still gives all
  // three default names. The flag later selects the exit status and the wording when the set
  // cannot be opened.
  if (arguments.size() >= 3) {
    return {arguments[0], arguments[1], arguments[2], true};
  }
  return {default_column_listing, default_column_file, default_table_file, false};
}
