// Scratch directories and files for tests, and where the sources and the program are.
#include "testing/scratch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvor-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so afterwards the pattern holds the directory's real
  // name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  path = pattern;
  // Read before the change below, since the destructor needs it to go back.
  previous = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

// Leaves the directory before removing it. The error_code overloads report failures without
// throwing, as an exception escaping a destructor would end the test program.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous, ignored);
  std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  std::ostringstream bytes;
  // For an empty file this sets the failbit of the output stream, but the result is still "",
  // distinct from "<missing>".
  bytes << in.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& name) {
  return std::filesystem::exists(name);
}

namespace {

// From the environment when it is set there, else as the build left it.
std::string setting(const char* name, const char* built_in) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset: KELVOR_BINARY="" gives the built-in path.
  return value != nullptr && *value != '\0' ? value : built_in;
}

}  // namespace

std::string source_dir() {
  return setting("KELVOR_SOURCE", KELVOR_SOURCE_DIR);
}

std::string program_path() {
  return setting("KELVOR_BINARY", KELVOR_BINARY_PATH);
}
