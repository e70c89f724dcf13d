// kelvor-dict's reader of load files on any bytes, read as each of the three layouts: it must
// never crash, and every record it accepts, written back in its layout from the fields it
// gave (converted to UTF-8 and back), must be the very bytes it read.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kelvor_dict/failure.h"
#include "kelvor_dict/load_reader.h"
#include "kelvor_dict/utf8_text.h"

namespace {

void expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "load_records_fuzzer: %s\n", what);
    std::abort();
  }
}

// A field's text through UTF-8 and back.
std::string round_trip(std::string_view field) {
  std::optional<std::string> bytes = cp437_of(utf8_of(field));
  expect(bytes && *bytes == field, "code page 437 to UTF-8 and back changed a field");
  return *bytes;
}

// A field without its padding, padded again to the width it is stored in.
std::string padded(std::string_view field, std::size_t width) {
  expect(field.empty() || field.back() != ' ', "a field kept blank padding on its right");
  std::string bytes = round_trip(field);
  bytes.resize(std::max(width, bytes.size()), ' ');
  return bytes;
}

std::string joined(std::initializer_list<std::string> fields) {
  std::string record;
  for (const std::string& field : fields) {
    record += (record.empty() ? "\"" : "\",\"") + field;
  }
  return record + "\"";
}

// The record written back from its fields; the line itself when the layout refuses it.
std::string written_back(std::string_view line, int layout) {
  if (layout == 0) {
    ColumnRecord record;
    if (parse_column_record(line, record) != nullptr) {
      return std::string(line);
    }
    expect(record.has_expression == (record.expression != " "), "an expression or none");
    return joined({padded(record.name, 8), padded(record.type, 8), padded(record.length, 3),
                   record.has_expression ? round_trip(record.expression) : " "});
  }
  if (layout == 1) {
    TableRecord record;
    if (parse_table_record(line, record) != nullptr) {
      return std::string(line);
    }
    expect(record.has_key == (record.key != " "), "a key or none");
    return joined({padded(record.column, 8), padded(record.table, 8),
                   record.has_key ? round_trip(record.key) : " "});
  }
  UsageRecord record;
  if (parse_usage_record(line, record) != nullptr) {
    return std::string(line);
  }
  return joined({padded(record.owner, 8), padded(record.column, record.column_width), " "});
}

// The input as a file, for the reader reads files.
std::string file_with(std::string_view bytes) {
  const char* directory = std::getenv("TMPDIR");
  std::string path = std::string(directory ? directory : "/tmp") + "/load_records_fuzzer.XXXXXX";
  int fd = ::mkstemp(path.data());
  expect(fd >= 0, "no temporary file");
  expect(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
         "the temporary file could not be written");
  ::close(fd);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string path = file_with(input);
  for (int layout = 0; layout < 3; ++layout) {
    std::string lines;
    bool whole = true;
    try {
      read_lines(path, [&](std::string_view line, long long) {
        std::string back = written_back(line, layout);
        expect(back == line, "a record written back is not the record read");
        lines.append(back).append("\r\n");
      });
    } catch (const Failure& failure) {
      expect(failure.status == status_bad_input, "a bad line is bad input");
      expect(failure.message.starts_with(path + ":"), "the message names the file and line");
      whole = false;
    }
    expect(!whole || lines == input, "a file read whole is its lines, each with CR LF");
  }
  ::unlink(path.c_str());
  return 0;
}
