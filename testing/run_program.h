// Runs the built program as a user would, in a fresh directory of its own, without a
// controlling terminal, and captures everything it leaves behind: exit status, standard
// output, standard error and every file of the directory. Under it, run_child runs any program
// a test needs to its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A fresh temporary directory, removed with everything in it when the object goes.
struct RunDir {
  std::string path;

  RunDir();
  ~RunDir();
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;
};

// Every entry under a directory, by path relative to it: a regular file with its bytes, a
// directory as "name/" with no bytes, a symbolic link as "name@" with its target.
using DirListing = std::map<std::string, std::string>;

struct ProgramRun {
  int status = -1;  // the exit status; -1 when the program did not exit by itself
  int signal = 0;   // the signal that ended it, 0 when none did
  bool timed_out = false;
  std::string out;
  std::string err;
  DirListing files;
};

// A file the run left: its bytes, or "<no such file>".
std::string file_of(const ProgramRun& run, const std::string& name);

// The bytes of a file of the repository, e.g. "tests/golden/sample/forms.lod".
std::string source_file(const std::string& relative_path);

// Puts a file into the directory, making the directories of its path.
void put_file(const RunDir& dir, const std::string& name, std::string_view bytes);
void make_directory(const RunDir& dir, const std::string& name);
void make_symlink(const RunDir& dir, const std::string& name, const std::string& target);

// Makes every entry of a listing in the form that list_directory gives.
void build_directory(const RunDir& dir, const DirListing& entries);
DirListing list_directory(const RunDir& dir);

// The sample database of examples/: columns.dat, forms.sel and reports.sel.
DirListing sample_inputs();
// What a run on the sample writes: tests/golden/sample/, the four load files.
DirListing sample_outputs();
// One of them, by name.
std::string golden(const std::string& name);

// `base` with the entries of `changes` put over it.
DirListing with(DirListing base, const DirListing& changes);

// Runs the program with `argv` on the sample's listings with `changes` put over them, and checks
// that it ends with `status`, writes nothing on standard output and `err` on standard error,
// and leaves the directory as it was with `written` put over it.
void expect_run_on_sample(const DirListing& changes, const std::vector<std::string>& argv,
                          int status, const std::string& err, const DirListing& written);

// One program for a test to run to its end.
struct ChildCommand {
  std::string program;            // a path, or a name looked up on PATH when it has no slash
  std::vector<std::string> argv;  // argv[0] included
  // "NAME=value" entries; none: the test's own environment.
  std::optional<std::vector<std::string>> environment;
  std::string directory;     // where it starts; empty: the test's current directory
  bool new_session = false;  // a session of its own, without a controlling terminal
};

struct ChildRun {
  int spawn_error = 0;  // the errno of a start that failed; nothing ran then
  int status = -1;      // the exit status; -1 when the program did not exit by itself
  int signal = 0;       // the signal that ended it, 0 when none did
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Starts the command with standard input from /dev/null, every signal at its default and none
// blocked, reads its standard output and error until both close and waits for its end. One that
// outlasts `timeout` is killed and comes back with timed_out set.
ChildRun run_child(const ChildCommand& command, std::chrono::milliseconds timeout);

// run_child for `program` with `argv` (argv[0] included), started in `dir`.
ChildRun run_in(const RunDir& dir, const std::string& program, std::vector<std::string> argv,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs the program ($KELVOR_BINARY, else the one built with the tests) in the directory with
// exactly `argv` (argv[0] included), in a session of its own, standard input from /dev/null. A run
// that outlasts `timeout` is killed and comes back with timed_out set.
ProgramRun run_program(const RunDir& dir, const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// For EXPECT_TRUE: equal bytes, or where they first differ, shown short even for 50 MB.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& expected);
// For EXPECT_TRUE: equal listings, or each entry missing, unexpected or with other bytes.
::testing::AssertionResult same_files(const DirListing& got, const DirListing& expected);
