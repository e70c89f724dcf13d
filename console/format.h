// printf-style formatting of byte strings for the console.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "console/console.h"

// Appends the formatted text to `out`. Supports %d, %s and %c with the '-' flag, a width and,
// for %s, a precision; "%%" gives a percent sign. A missing argument formats as nothing; an
// unknown conversion is copied as it stands.
void format_text(std::string& out, std::string_view format, std::initializer_list<PrintArg> args);
