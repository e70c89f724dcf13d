// Text of the dictionary as it goes into the web site: escaped for HTML and for the search
// index's script, names as file names that no name can make collide, and the order every
// list of the site is sorted in.
#pragma once

#include <string>
#include <string_view>

// Appends text that shows as itself in HTML, in an element or an attribute: & < > " ' as
// character references, control characters as their visible pictures (U+2400-U+2421), which
// a page may hold where the controls themselves are errors.
void add_html(std::string& out, std::string_view text);

// Appends the text as a quoted JavaScript string that stays one string inside a <script>
// element too: quotes, backslashes, < > &, control characters and the line separators
// U+2028 and U+2029 as \u escapes.
void add_js_string(std::string& out, std::string_view text);

// Appends the name as a part of a file name or an id: A-Z and 0-9 kept, every other byte as
// _XX in capital hexadecimal digits. No two names give the same part, not even on a file
// system that folds letter case, and any byte of a name is safe.
void add_file_part(std::string& out, std::string_view name);

// The name without blanks at either end, as the site shows it.
std::string_view shown_name(std::string_view name);

// A-Z as a-z: the letter case every list ignores.
inline unsigned char folded(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The order of every list of the site: by name with A-Z folded to a-z, then as stored.
// Negative, zero or positive, as memcmp.
int compare_folded(std::string_view a, std::string_view b);
