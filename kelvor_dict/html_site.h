// The dictionary as a static web site that opens from the file system with no server and
// fetches nothing from elsewhere: an index page (summary, legend of the key markers, lists of
// tables, forms, reports and computed columns, the column index), a page for each table, form
// and report, the column index in pages of a bounded size, and a search over every name.
#pragma once

#include <string>

#include "kelvor_dict/dictionary_model.h"
#include "kelvor_dict/settings.h"

// Writes the site into `target` (a directory), replacing a site written there before only
// when the new one is complete. Pages are written by worker threads; with a progress, their
// count is shown on it.
void write_html_site(const Dictionary& dictionary, const Settings& settings,
                     const std::string& target, Progress* progress = nullptr);
