// kelvor-dict's reader of load files on any bytes, read as each of the three layouts: it must
// never crash, and every record it accepts, written back by kelvor's writer of its kind from
// the fields it gave (converted to UTF-8 and back), must be the very bytes it read.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/load_file.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/load_reader.h"
#include "kelvor_dict/utf8_text.h"
#include "records/load_record.h"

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

// The line of the record that `write` writes, without its CR LF.
template <typename Write>
std::string written_line(Write&& write) {
  LoadFile file;
  load_file_open_in_memory(file);
  write(file);
  std::string_view bytes = load_file_bytes(file);
  expect(bytes.ends_with(record_end), "a record written without its CR LF");
  return std::string(bytes.substr(0, bytes.size() - record_end.size()));
}

// The record written back from its fields by its writer; the line itself when the layout
// refuses it.
std::string written_back(std::string_view line, int layout) {
  if (layout == 0) {
    ColumnRecord record;
    if (parse_column_record(line, record) != nullptr) {
      return std::string(line);
    }
    expect(record.has_expression == (record.expression != record_none), "an expression or none");
    return written_line([&](LoadFile& file) {
      std::string bytes;
      begin_column_record(bytes, padded(record.name, column_record_name.width),
                          padded(record.type, column_record_type.width),
                          padded(record.length, column_record_length.width),
                          record.has_expression ? round_trip(record.expression) : record_none);
      write_column_record(file, bytes);
    });
  }
  if (layout == 1) {
    TableRecord record;
    if (parse_table_record(line, record) != nullptr) {
      return std::string(line);
    }
    expect(record.has_key == (record.key != record_none), "a key or none");
    return written_line([&](LoadFile& file) {
      write_table_record(file, padded(record.column, table_record_column.width),
                         padded(record.table, table_record_table.width),
                         record.has_key ? round_trip(record.key) : record_none);
    });
  }
  UsageRecord record;
  if (parse_usage_record(line, record) != nullptr) {
    return std::string(line);
  }
  return written_line([&](LoadFile& file) {
    write_usage_record(file, padded(record.owner, usage_record_owner.width),
                       padded(record.column, record.column_width));
  });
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
