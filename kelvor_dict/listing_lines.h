// The listings that kelvor read (columns.dat, forms.sel, reports.sel), read as kelvor reads
// them: cut into pieces of at most 76 characters, carriage returns dropped, a Ctrl-Z ending the
// input, and each piece read at the positions kelvor reads it at. What only they show: where
// each column stands, the lines whose rest kelvor read as a line of its own, and the selection
// lines that name no column.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A line longer than a piece, by its number (from 1).
using CutLine = std::function<void(std::uint32_t line)>;

// The line of each column's first line, in order, as the column pass finds them: the lines of
// the column records in the load file it wrote. False, and nothing found, when there is no
// such file; a file that cannot be read is bad input (status 2).
bool scan_column_listing(const std::string& path, std::vector<std::uint32_t>& column_lines,
                         const CutLine& cut);

// Each line of a selection listing that the usage pass reads for a form or report and a
// column, still in code page 437, the column's blank padding and line feed removed.
bool scan_selection_listing(const std::string& path,
                            const std::function<void(std::uint32_t line, std::string_view owner,
                                                     std::string_view column)>& used,
                            const CutLine& cut);
