// io_floor [--write PATH BYTES]... INPUT...: the least a program that reads these inputs and
// writes files of these sizes must cost, the floor the benchmarks measure the programs against.
// Each input is read whole with read(2) in 4 MiB blocks, as kelvor reads its listings, and
// each output is created (truncated when it is there) and filled with BYTES bytes in 4 MiB
// writes, as the load files are written. The bytes written are those last read: what they
// are costs nothing, how many there are is the cost.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t block_size = 4 << 20;

struct Output {
  const char* path;
  unsigned long long bytes;
};

int fail(const std::string& what) {
  std::fprintf(stderr, "io_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

bool read_whole(const char* path, std::vector<char>& block) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  ssize_t got;
  while ((got = ::read(fd, block.data(), block.size())) != 0) {
    if (got < 0 && errno != EINTR) {
      ::close(fd);
      return false;
    }
  }
  return ::close(fd) == 0;
}

bool write_sized(const Output& output, const std::vector<char>& block) {
  int fd = ::open(output.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  for (unsigned long long left = output.bytes; left > 0;) {
    std::size_t size = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    ssize_t put = ::write(fd, block.data(), size);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      ::close(fd);
      return false;
    }
    left -= static_cast<unsigned long long>(put);
  }
  return ::close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> inputs;
  std::vector<Output> outputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--write" && i + 2 < argc) {
      std::string_view bytes = argv[i + 2];
      Output output{argv[i + 1], 0};
      auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), output.bytes);
      if (error != std::errc() || end != bytes.data() + bytes.size()) {
        std::fprintf(stderr, "io_floor: '%s' is not a number of bytes\n", argv[i + 2]);
        return 2;
      }
      outputs.push_back(output);
      i += 2;
    } else {
      inputs.push_back(argv[i]);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: io_floor [--write PATH BYTES]... INPUT...\n");
    return 2;
  }
  std::vector<char> block(block_size);
  for (const char* input : inputs) {
    if (!read_whole(input, block)) {
      return fail(input);
    }
  }
  for (const Output& output : outputs) {
    if (!write_sized(output, block)) {
      return fail(output.path);
    }
  }
  return 0;
}
