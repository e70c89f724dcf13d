// The files every site holds the same: the script of the search box and the style sheet.
#pragma once

#include <string_view>

extern const std::string_view site_script;  // search.js
extern const std::string_view site_style;   // style.css
