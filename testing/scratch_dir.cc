#include "testing/scratch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvor-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  path = pattern;
  previous = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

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
  bytes << in.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& name) {
  return std::filesystem::exists(name);
}

std::string source_dir() {
  const char* from_environment = std::getenv("KELVOR_SOURCE");
  return from_environment != nullptr ? from_environment : KELVOR_SOURCE_DIR;
}

std::string program_path() {
  const char* from_environment = std::getenv("KELVOR_BINARY");
  return from_environment != nullptr ? from_environment : KELVOR_BINARY_PATH;
}
