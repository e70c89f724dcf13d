// The dictionary as an SQLite database, made in one transaction from the load files as they
// are read. The schema (PRAGMA user_version = 1):
//
//   columns(seq INTEGER PRIMARY KEY, name TEXT, type TEXT, length INTEGER, expression TEXT)
//   column_tables(seq INTEGER PRIMARY KEY, column_name TEXT, table_name TEXT, key TEXT)
//   form_columns(seq INTEGER PRIMARY KEY, form TEXT, column_name TEXT)
//   report_columns(seq INTEGER PRIMARY KEY, report TEXT, column_name TEXT)
//   expression_uses(column_name TEXT, used_by TEXT)
//   descriptions(kind TEXT, name TEXT, description TEXT)          from kelvor-dict.yml
//   relations(seq INTEGER, from_table TEXT, to_table TEXT, column_name TEXT, description TEXT)
//   views where_used, table_columns, unused_columns, computed_columns
#pragma once

#include <string>

#include "kelvor_dict/load_reader.h"
#include "kelvor_dict/settings.h"

// The SQL that makes the tables, the indexes and the views, in that order.
extern const char* const database_tables_sql;
extern const char* const database_indexes_sql;
extern const char* const database_views_sql;

struct Progress;

// Writes the database to `target`, replacing it only once it is complete; the settings' names
// are checked against the rows (status 2 for one that is not there). With a progress, each
// step of the work is shown on it.
void write_database(const LoadPaths& paths, const Settings& settings, const std::string& target,
                    Progress* progress = nullptr);
