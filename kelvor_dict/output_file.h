// Where a command's output goes: standard output, or a file written under a temporary name
// beside the target and renamed over it only when complete, so that a failed or interrupted
// run leaves the previous file whole. Failures to write are status 3.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct OutputFile {
  std::string target;     // as given; empty for standard output
  std::string path;       // the file the rename replaces: the target, or the file it links to
  std::string temporary;  // the file being written
  int fd = -1;
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // a file never committed is removed
};

// Refuses (status 2) a target that is a directory, a device, a FIFO or a socket, or the same
// file as one of the inputs.
void check_target(const std::string& target, const std::vector<std::string>& inputs);

// Creates the temporary file beside the target (standard output when the target is empty).
// Until commit_output, SIGINT, SIGTERM and SIGHUP remove it before the program ends.
void begin_output(OutputFile& output, const std::string& target);

// Flushes the temporary file to disk and renames it over the target.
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
