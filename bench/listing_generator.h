// Made-up listing sets for the benchmarks: the column listing and the two selection listings
// of a database with any number of columns. Everything is a pure function of the column
// count and a line's index, so the same count gives the same bytes on every machine and any
// line can be made without the ones before it.
#pragma once

#include <cstdint>
#include <string>

struct ListingShape {
  long long columns = 0;
  int name_digits = 2;      // base-36 digits that tell the columns apart
  long long tables = 0;     // size of the pool of table names
  long long selection = 0;  // lines in each selection listing
};

ListingShape listing_shape(long long columns);

// The records a correct run writes for the listings made so far.
struct ExpectedRecords {
  long long columns = 0;  // kelvor1.dat
  long long tables = 0;   // kelvor2.dat
  long long forms = 0;    // forms.lod
  long long reports = 0;  // reports.lod
};

enum class Selection { forms, reports };

// Each appends DOS text (CR LF line ends) to `out`.
void append_column_heading(std::string& out);
// The lines of one column: its first line, its table lines and, for a computed column, the
// continuation lines of its expression.
void append_column(std::string& out, const ListingShape& shape, long long index,
                   ExpectedRecords& expected);
// The Ctrl-Z that ends a DOS listing.
void append_column_listing_end(std::string& out);
void append_selection_heading(std::string& out, Selection which);
void append_selection_line(std::string& out, const ListingShape& shape, Selection which,
                           long long line, ExpectedRecords& expected);

// Whole listings in memory, for the micro-benchmarks.
std::string column_listing(long long columns);
std::string selection_listing(long long columns, Selection which);

// The name that column `index` has in the listing, blank-padded to 8 characters.
std::string listed_column_name(const ListingShape& shape, long long index);
