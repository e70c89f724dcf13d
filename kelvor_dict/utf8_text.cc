// The conversion uses the console's own table of code page 437, read both ways.
#include "kelvor_dict/utf8_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>

#include "console/cp437.h"

namespace {

// Both directions first test for plain ASCII, which is the same in either encoding and is copied
// whole. Other text goes a character at a time: outward through cp437_utf8, back through a map
// filled from that same function, so the two directions can't drift apart.
bool all_ascii(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // Tests the top bit of eight bytes at once; the byte order of the word makes no difference.
    if (word & 0x8080808080808080ULL) {
      return false;
    }
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) {
      return false;
    }
  }
  return true;
}

// The bytes 128-255 by their UTF-8 form.
const std::map<std::string_view, char>& high_bytes() {
  // Built once, on the first call. The keys are views, so the text cp437_utf8 gives must outlive
  // the map.
  static const std::map<std::string_view, char> bytes = [] {
    std::map<std::string_view, char> made;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      made.emplace(cp437_utf8(static_cast<std::uint8_t>(byte)), static_cast<char>(byte));
    }
    return made;
  }();
  return bytes;
}

// Expects a lead of 0x80 or more. A stray continuation byte counts as a lead of two, and the
// lookup then finds nothing.
std::size_t utf8_sequence_size(unsigned char lead) {
  if (lead >= 0xF0) {
    return 4;
  }
  return lead >= 0xE0 ? 3 : 2;
}

}  // namespace

void append_utf8(std::string& out, std::string_view cp437) {
  if (all_ascii(cp437)) {
    out.append(cp437);
    return;
  }
  for (char c : cp437) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.append(cp437_utf8(byte));
    }
  }
}

std::string utf8_of(std::string_view cp437) {
  std::string out;
  append_utf8(out, cp437);
  return out;
}

std::optional<std::string> cp437_of(std::string_view utf8) {
  if (all_ascii(utf8)) {
    return std::string(utf8);
  }
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[at]);
    if (lead < 0x80) {
      out.push_back(utf8[at++]);
      continue;
    }
    std::size_t size = utf8_sequence_size(lead);
    // Near the end substr gives fewer bytes than asked, so a cut sequence is simply not found.
    auto found = high_bytes().find(utf8.substr(at, size));
    if (found == high_bytes().end()) {
      return std::nullopt;
    }
    out.push_back(found->second);
    at += size;
  }
  return out;
}
