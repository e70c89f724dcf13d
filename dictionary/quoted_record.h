// A load file record: each field in double quotes, commas between the fields, a line feed
// after the last. Field text is written unchanged, without escaping.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

inline void build_quoted_record(std::string& record,
                                std::initializer_list<std::string_view> fields) {
  record.clear();
  const char* separator = "\"";
  for (std::string_view field : fields) {
    record.append(separator);
    record.append(field);
    separator = "\",\"";
  }
  record.append("\"\n");
}
