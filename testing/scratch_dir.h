// A fresh temporary directory for one test, made the current directory while the test runs
// and removed afterwards, with helpers to put and read files there.
#pragma once

#include <string>
#include <string_view>

struct ScratchDir {
  std::string path;
  std::string previous;

  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

void write_file(const std::string& name, std::string_view bytes);
// The file's bytes; "<missing>" when it does not exist.
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);

// The repository's root and the built program, for tests run by ctest or by hand: KELVOR_SOURCE
// and KELVOR_BINARY in the environment, else where the build put them.
std::string source_dir();
std::string program_path();
