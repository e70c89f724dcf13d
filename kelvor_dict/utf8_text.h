// Text of the load files, in code page 437, as UTF-8 for every output, and back: bytes 0-127
// stay as they are, 128-255 become their code page 437 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

void append_utf8(std::string& out, std::string_view cp437);
std::string utf8_of(std::string_view cp437);

// The code page 437 bytes of UTF-8 text; nothing when a character has no byte there.
std::optional<std::string> cp437_of(std::string_view utf8);
