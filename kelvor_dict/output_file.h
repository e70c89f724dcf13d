// Where a command's output goes: standard output, or a file that appears under the target's
// name only when complete, so that a failed or interrupted run leaves the previous file whole.
// The file is written unnamed (O_TMPFILE) in the target's directory and linked in at the end,
// so that no signal, SIGKILL included, can leave a half-written file behind; on a file system
// without unnamed files it is written under a short temporary name that a handler of every
// signal that ends the program removes. Failures to write are status 3.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct OutputFile {
  std::string target;     // as given; empty for standard output
  std::string path;       // the file replaced: the target, or where its symbolic links lead
  std::string temporary;  // the file being written when it has a name; empty when unnamed
  int fd = -1;
  bool committed = false;
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // a file never committed is removed
};

// Refuses (status 2) a target that is a directory, a device, a FIFO or a socket, or the same
// file as one of the inputs.
void check_target(const std::string& target, const std::vector<std::string>& inputs);

// Makes the file in the target's directory (standard output when the target is empty). A
// target that is a symbolic link, dangling or not, is written where the link leads, and the
// link stays; a file replaced keeps its permissions.
void begin_output(OutputFile& output, const std::string& target);

// Flushes the file to disk and puts it in the target's place.
void commit_output(OutputFile& output);

// How the target is named in messages: its name, or "standard output".
std::string output_name(const OutputFile& output);

// Writes text through a buffer to the output's descriptor.
struct Progress;

struct TextWriter {
  OutputFile& output;
  std::string buffer;
  Progress* progress = nullptr;  // counts the bytes written, when there is one
  explicit TextWriter(OutputFile& to) : output(to) {}
};

void write_text(TextWriter& writer, std::string_view text);
// Writes what the buffer holds; the output is then complete as far as the writer goes.
void flush_text(TextWriter& writer);
