// JSON strings for the outputs that other tools read (json, lint --format json and sarif):
// every text valid UTF-8 and every control character escaped, so that any reader takes it.
#pragma once

#include <string>
#include <string_view>

// Appends the text as a JSON string, quotes included. Bytes that are not UTF-8 (a file name
// given on the command line may hold any) become U+FFFD; control characters, U+0000 to U+001F
// and U+007F, are escaped.
void append_json(std::string& out, std::string_view utf8);
std::string json_string(std::string_view utf8);
