// Rows are inserted through prepared statements into a database that nothing else can see
// yet: the output's file (kelvor_dict/database_file.h) needs no journal and no syncing until
// it is complete, when it is flushed to disk once and put in the target's place. Indexes are made
// after the rows, which is faster than keeping them up to date row by row.
#include "kelvor_dict/sqlite_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include <algorithm>
#include <string_view>
#include <vector>

#include "kelvor_dict/database_file.h"
#include "kelvor_dict/expression_words.h"
#include "kelvor_dict/failure.h"
#include "kelvor_dict/output_file.h"
#include "kelvor_dict/progress.h"
#include "kelvor_dict/utf8_text.h"
#include "kelvor_version.h"

// Turns the load files and the settings into one SQLite database, driven from write_database. Each
// reader hands its records to a callback that binds them to a prepared statement and steps it, all
// inside one transaction. The column pass also gathers the column names and the computed
// expressions, from which a second pass works out which columns the expressions use. The settings
// come after the rows and indexes, since their names are looked up there. Any SQLite error becomes
// a thrown Failure, so the output is committed only after every step and the close have succeeded.
const char* const database_tables_sql = R"(
CREATE TABLE columns(seq INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, type TEXT, length INTEGER, expression TEXT);
CREATE TABLE column_tables(seq INTEGER PRIMARY KEY, column_name TEXT COLLATE NOCASE, table_name TEXT COLLATE NOCASE, key TEXT);
CREATE TABLE form_columns(seq INTEGER PRIMARY KEY, form TEXT COLLATE NOCASE, column_name TEXT COLLATE NOCASE);
CREATE TABLE report_columns(seq INTEGER PRIMARY KEY, report TEXT COLLATE NOCASE, column_name TEXT COLLATE NOCASE);
CREATE TABLE expression_uses(column_name TEXT COLLATE NOCASE, used_by TEXT COLLATE NOCASE);
CREATE TABLE descriptions(kind TEXT, name TEXT COLLATE NOCASE, description TEXT);
CREATE TABLE relations(seq INTEGER, from_table TEXT COLLATE NOCASE, to_table TEXT COLLATE NOCASE, column_name TEXT COLLATE NOCASE, description TEXT);
CREATE TABLE run(kind TEXT, file TEXT, size INTEGER, modified TEXT, version TEXT, made TEXT);
)";

// The indexes take the NOCASE collation of their columns. They therefore serve the plain
// comparisons in the views and lookups, while an added COLLATE BINARY comparison picks out the
// exact spelling.
const char* const database_indexes_sql = R"(
CREATE INDEX columns_name ON columns(name);
CREATE INDEX column_tables_column_name ON column_tables(column_name);
CREATE INDEX column_tables_table_name ON column_tables(table_name);
CREATE INDEX form_columns_column_name ON form_columns(column_name);
CREATE INDEX report_columns_column_name ON report_columns(column_name);
CREATE INDEX expression_uses_column_name ON expression_uses(column_name);
)";

// Names are compared twice, first by NOCASE to use an index, then by BINARY so that Total and
// TOTAL stay two names. In table_columns, min(seq) takes the first of several columns with one
// name, so a table's row is never multiplied, and the LEFT JOIN keeps a table's column that
// columns lacks, with a NULL type. A column that only a table or an expression uses is still
// listed in unused_columns. The inner ORDER BY seq gives tables its lists in file order.
const char* const database_views_sql = R"(
CREATE VIEW where_used(column_name, kind, name, key) AS
  SELECT column_name, 'table', table_name, key FROM column_tables
  UNION ALL SELECT column_name, 'form', form, NULL FROM form_columns
  UNION ALL SELECT column_name, 'report', report, NULL FROM report_columns
  UNION ALL SELECT column_name, 'computed', used_by, NULL FROM expression_uses;
CREATE VIEW table_columns(table_name, column_name, type, length, key, expression) AS
  SELECT t.table_name, t.column_name, c.type, c.length, t.key, c.expression
  FROM column_tables AS t
  LEFT JOIN columns AS c ON c.seq = (SELECT min(seq) FROM columns
    WHERE name = t.column_name AND name = t.column_name COLLATE BINARY);
CREATE VIEW unused_columns(name) AS
  SELECT name FROM columns AS c
  WHERE NOT EXISTS (SELECT 1 FROM form_columns
                    WHERE column_name = c.name AND column_name = c.name COLLATE BINARY)
    AND NOT EXISTS (SELECT 1 FROM report_columns
                    WHERE column_name = c.name AND column_name = c.name COLLATE BINARY);
CREATE VIEW computed_columns(name, expression) AS
  SELECT name, expression FROM columns WHERE expression IS NOT NULL;
CREATE VIEW tables(table_name, columns, key_columns) AS
  SELECT t.table_name,
    (SELECT group_concat(column_name, ', ') FROM (SELECT column_name FROM column_tables
       WHERE table_name = t.table_name AND table_name = t.table_name COLLATE BINARY
       ORDER BY seq)),
    (SELECT group_concat(column_name, ', ') FROM (SELECT column_name FROM column_tables
       WHERE table_name = t.table_name AND table_name = t.table_name COLLATE BINARY
         AND key IS NOT NULL ORDER BY seq))
  FROM (SELECT table_name, min(seq) AS first FROM column_tables
        GROUP BY table_name COLLATE BINARY) AS t
  ORDER BY t.first;
PRAGMA user_version = 2;
)";

namespace {

// Owns the connection, also when an exception unwinds. Each Statement must be gone before the
// close, because sqlite3_close refuses while one is still prepared. Closing a null handle does
// nothing.
struct Database {
  sqlite3* handle = nullptr;
  std::string name;  // the target, for messages
  ~Database() { sqlite3_close(handle); }
};

// The system's words when the file failed ("File too large", "No space left on device"),
// else SQLite's.
[[noreturn]] void fail_sqlite(Database& db) {
  // Extended codes keep the primary code in the low byte: a failed write, 778, gives 778 & 0xFF =
  // 10, an I/O error and not a lack of memory.
  int status = (sqlite3_errcode(db.handle) & 0xFF) == SQLITE_NOMEM ? status_out_of_memory
                                                                   : status_output_failed;
  if (int error = database_file_error(db.handle); error != 0 && status == status_output_failed) {
    fail_with_errno(status, db.name, error);
  }
  // The message belongs to the connection, so it is copied into the Failure before unwinding
  // closes the handle.
  throw Failure{status, db.name + ": " + sqlite3_errmsg(db.handle)};
}

void execute(Database& db, const char* sql) {
  if (sqlite3_exec(db.handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail_sqlite(db);
  }
}

// One prepared statement, used again for row after row. It refers to its Database, which must
// outlive it, and it cannot be copied, since two owners would finalize one handle.
struct Statement {
  Database& db;
  sqlite3_stmt* handle = nullptr;
  // Bound text lives here until the row is stepped; one buffer per parameter.
  std::string text[4];

  Statement(Database& database, const char* sql) : db(database) {
    // The persistent flag tells SQLite that the statement will be kept and reused. When preparing
    // fails the handle stays null, so nothing is left to finalize although the destructor does not
    // run.
    if (sqlite3_prepare_v3(db.handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &handle, nullptr) !=
        SQLITE_OK) {
      fail_sqlite(db);
    }
  }
  ~Statement() { sqlite3_finalize(handle); }
  Statement(const Statement&) = delete;
};

// Binds code page 437 text as UTF-8, converted only when it holds bytes past ASCII.
void bind_text(Statement& statement, int parameter, std::string_view cp437) {
  // Parameters count from 1 and the buffers from 0, so parameter 4 uses text[3], the last one. A
  // higher parameter must go through bind_utf8, which needs no buffer.
  std::string& text = statement.text[parameter - 1];
  text.clear();
  append_utf8(text, cp437);
  // SQLITE_STATIC makes SQLite keep the pointer alone, so the buffer must not change before the
  // step. Empty text is bound as an empty string, not as NULL.
  if (sqlite3_bind_text(statement.handle, parameter, text.data(), static_cast<int>(text.size()),
                        SQLITE_STATIC) != SQLITE_OK) {
    fail_sqlite(statement.db);
  }
}

// Binds text that is UTF-8 already: the settings' own.
void bind_utf8(Statement& statement, int parameter, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so a caller may pass a temporary, as
  // insert_run does with utc_text.
  if (sqlite3_bind_text(statement.handle, parameter, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    fail_sqlite(statement.db);
  }
}

// A reset keeps the old bindings. A field without a value must therefore be bound to NULL
// explicitly, or the row would repeat the value of the row before.
void bind_null(Statement& statement, int parameter) {
  sqlite3_bind_null(statement.handle, parameter);
}

// An empty length becomes NULL and one that length_number can read an integer. Anything else is
// kept as text, which an INTEGER column in SQLite accepts, so no length is lost.
void bind_length(Statement& statement, int parameter, std::string_view length) {
  if (length.empty()) {
    bind_null(statement, parameter);
  } else if (auto number = length_number(length)) {
    sqlite3_bind_int64(statement.handle, parameter, *number);
  } else {
    bind_text(statement, parameter, length);
  }
}

// For statements that return no rows: a row would count as a failure here. The reset afterwards is
// needed before the next bind, which SQLite refuses on a statement still in progress.
void step(Statement& statement) {
  if (sqlite3_step(statement.handle) != SQLITE_DONE) {
    fail_sqlite(statement.db);
  }
  sqlite3_reset(statement.handle);
}

// The computed columns, kept in code page 437 for the pass that finds what they use once
// every column name is known.
struct Computed {
  // Names and expressions end to end. TOTAL with A+B, then X with C, gives "TOTALA+BXC" and the
  // ends 5, 8, 9, 10. Offsets stay right when the string grows and moves, where views would not.
  std::string text;
  std::vector<std::size_t> ends;  // name end, expression end, for each in turn
};

void insert_columns(Database& db, LoadSet& set, ColumnNames& names, Computed& computed) {
  Statement insert(db, "INSERT INTO columns(name, type, length, expression) VALUES(?, ?, ?, ?)");
  read_columns(set, [&](const ColumnRecord& record) {
    bind_text(insert, 1, record.name);
    bind_text(insert, 2, record.type);
    bind_length(insert, 3, record.length);
    // NULL marks a column that is not computed, which the computed_columns view relies on. An
    // expression that is present but empty is stored as an empty string and still counts as
    // computed.
    if (record.has_expression) {
      bind_text(insert, 4, record.expression);
      computed.text.append(record.name);
      computed.ends.push_back(computed.text.size());
      computed.text.append(record.expression);
      computed.ends.push_back(computed.text.size());
    } else {
      bind_null(insert, 4);
    }
    step(insert);
    add_column_name(names, record.name);
  });
}

// Must run after insert_columns has read every record, since an expression may name a column that
// comes later in the file.
void insert_expression_uses(Database& db, const ColumnNames& names, const Computed& computed) {
  Statement insert(db, "INSERT INTO expression_uses(column_name, used_by) VALUES(?, ?)");
  std::vector<std::string_view> used;
  std::string_view text = computed.text;
  std::size_t begin = 0;
  // Two ends make one computed column. With ends 5, 8, 9, 10 the first turn cuts the name from 0
  // to 5 and the expression from 5 to 8, and the second starts at 8.
  for (std::size_t i = 0; i < computed.ends.size(); i += 2) {
    std::string_view name = text.substr(begin, computed.ends[i] - begin);
    std::string_view expression =
        text.substr(computed.ends[i], computed.ends[i + 1] - computed.ends[i]);
    begin = computed.ends[i + 1];
    expression_uses(expression, names, used);
    for (std::string_view column : used) {
      bind_text(insert, 1, column);
      bind_text(insert, 2, name);
      step(insert);
    }
  }
}

void insert_tables(Database& db, LoadSet& set) {
  Statement insert(db, "INSERT INTO column_tables(column_name, table_name, key) VALUES(?, ?, ?)");
  read_tables(set, [&](const TableRecord& record) {
    bind_text(insert, 1, record.column);
    bind_text(insert, 2, record.table);
    // The tables view lists as key columns those whose key is not NULL, so a missing key must not
    // be stored as an empty string.
    if (record.has_key) {
      bind_text(insert, 3, record.key);
    } else {
      bind_null(insert, 3);
    }
    step(insert);
  });
}

// Serves forms and reports alike: the reader chooses the file, and the SQL must take the owner as
// its first parameter and the column as its second.
void insert_usage(Database& db, LoadSet& set,
                  bool (*read)(LoadSet&, const std::function<void(const UsageRecord&)>&),
                  const char* sql) {
  Statement insert(db, sql);
  read(set, [&](const UsageRecord& record) {
    bind_text(insert, 1, record.owner);
    bind_text(insert, 2, record.column);
    step(insert);
  });
}

// The settings' descriptions and relations, their names checked against the rows.
void insert_settings(Database& db, const Settings& settings) {
  Statement describe(db, "INSERT INTO descriptions(kind, name, description) VALUES(?, ?, ?)");
  for (const auto& [kind, descriptions] :
       {std::pair{"table", &settings.tables}, std::pair{"column", &settings.columns},
        std::pair{"form", &settings.forms}, std::pair{"report", &settings.reports}}) {
    for (const auto& [name, description] : *descriptions) {
      bind_utf8(describe, 1, kind);
      bind_utf8(describe, 2, name);
      bind_utf8(describe, 3, description.text);
      step(describe);
    }
  }
  Statement relate(db,
                   "INSERT INTO relations(seq, from_table, to_table, column_name, description) "
                   "VALUES(?, ?, ?, ?, ?)");
  for (std::size_t i = 0; i < settings.relations.size(); ++i) {
    const Relation& relation = settings.relations[i];
    // A relation of three columns gives three rows, and one that names no column still gives one,
    // with a NULL column name; without the minimum of 1 it would be missing from the table.
    std::size_t rows = std::max<std::size_t>(1, relation.columns.size());
    for (std::size_t row = 0; row < rows; ++row) {
      sqlite3_bind_int64(relate.handle, 1, static_cast<sqlite3_int64>(i + 1));
      bind_utf8(relate, 2, relation.from.text);
      bind_utf8(relate, 3, relation.to.text);
      if (relation.columns.empty()) {
        bind_null(relate, 4);
      } else {
        bind_utf8(relate, 4, relation.columns[row].text);
      }
      if (relation.description.empty()) {
        bind_null(relate, 5);
      } else {
        bind_utf8(relate, 5, relation.description);
      }
      step(relate);
    }
  }
  // These lookups find a name only in its exact spelling. The numbered ?1 lets one bind fill both
  // comparisons.
  Statement table(db,
                  "SELECT 1 FROM column_tables WHERE table_name = ?1 AND table_name = ?1 COLLATE "
                  "BINARY LIMIT 1");
  Statement column(db,
                   "SELECT 1 FROM columns WHERE name = ?1 AND name = ?1 COLLATE BINARY LIMIT 1");
  Statement form(db,
                 "SELECT 1 FROM form_columns WHERE form = ?1 AND form = ?1 COLLATE BINARY LIMIT 1");
  Statement report(
      db, "SELECT 1 FROM report_columns WHERE report = ?1 AND report = ?1 COLLATE BINARY LIMIT 1");
  check_settings_names(settings, [&](NameKind kind, const std::string& name) {
    Statement& query = kind == NameKind::table    ? table
                       : kind == NameKind::column ? column
                       : kind == NameKind::form   ? form
                                                  : report;
    bind_utf8(query, 1, name);
    // Stepped directly and not through step, because a row is a good answer here: it means that
    // the name exists. The result is kept before the reset, which must come before the next name
    // is bound.
    int result = sqlite3_step(query.handle);
    sqlite3_reset(query.handle);
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
      fail_sqlite(db);
    }
    return result == SQLITE_ROW;
  });
}

// A time as ISO 8601 in UTC, which SQLite's date functions read: 2026-12-24T20:10:43Z, with
// the nanoseconds when there are any.
std::string utc_text(const timespec& time) {
  std::tm parts{};
  gmtime_r(&time.tv_sec, &parts);
  char text[64];
  std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::string out(text, size);
  // Padded to nine digits, since the digits are a fraction: 5000000 nanoseconds are .005000000,
  // not .5.
  if (time.tv_nsec != 0) {
    std::snprintf(text, sizeof text, ".%09ld", time.tv_nsec);
    out += text;
  }
  return out + "Z";
}

// The run: this program's version, when the database was made, and each load file's name,
// size and modification time (NULL for a usage file that is not there).
void insert_run(Database& db, const LoadSet& set) {
  Statement insert(
      db, "INSERT INTO run(kind, file, size, modified, version, made) VALUES(?, ?, ?, ?, ?, ?)");
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The time made is cut to whole seconds, so utc_text writes no fraction. It is taken once, and
  // all four rows carry the same text.
  now.tv_nsec = 0;
  std::string made = utc_text(now);
  const std::pair<const char*, std::pair<const std::string*, int>> files[] = {
      {"columns", {&set.paths.columns, set.columns_fd}},
      {"tables", {&set.paths.tables, set.tables_fd}},
      {"forms", {&set.paths.forms, set.forms_fd}},
      {"reports", {&set.paths.reports, set.reports_fd}},
  };
  for (const auto& [kind, file] : files) {
    struct stat status {};
    bind_utf8(insert, 1, kind);
    bind_utf8(insert, 2, *file.first);  // a file's name, as given: bytes, not code page 437
    // Size and time are asked of the open descriptor, not of the path, so they belong to the file
    // the run holds open even if another has since taken its name.
    if (file.second >= 0 && ::fstat(file.second, &status) == 0) {
      sqlite3_bind_int64(insert.handle, 3, status.st_size);
      bind_utf8(insert, 4, utc_text(status.st_mtim));
    } else {
      bind_null(insert, 3);
      bind_null(insert, 4);
    }
    bind_utf8(insert, 5, kelvor_version);
    bind_utf8(insert, 6, made);
    step(insert);
  }
}

void open_database(Database& db, int fd) {
  if (open_database_on(fd, &db.handle) != SQLITE_OK) {
    // SQLite gives back a handle even when most opens fail, and the message is read from it. Only
    // when it could not allocate the connection is there none to ask.
    if (db.handle == nullptr) {
      throw Failure{status_out_of_memory, db.name + ": out of memory"};
    }
    fail_sqlite(db);
  }
  sqlite3_extended_result_codes(db.handle, 1);
  // Set before BEGIN, as SQLite does not change the journal mode or syncing inside a transaction.
  // With no journal there is no rollback, so a failed database can only be thrown away whole. A
  // negative cache size counts KiB: 65536 KiB are 64 MiB.
  execute(db,
          "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
          "PRAGMA cache_size = -65536;");
}

// SQLite calls this every so many of its steps while it builds the indexes: their count is the
// only measure of that work.
int count_index_steps(void* progress) {
  progress_add(*static_cast<Progress*>(progress), 1);
  // Any other value would make SQLite interrupt the statement.
  return 0;
}

void build_indexes(Database& db, Progress* progress) {
  if (progress != nullptr) {
    progress_begin(*progress, "building the indexes", 0, ProgressUnit::steps);
    // Called about once in 10000 virtual machine instructions, so some 250000 of them show as 25
    // steps.
    sqlite3_progress_handler(db.handle, 10000, count_index_steps, progress);
  }
  execute(db, database_indexes_sql);
  // Removes the handler, so that the statements run later are not counted as index work.
  sqlite3_progress_handler(db.handle, 0, nullptr, nullptr);
}

}  // namespace

void write_database(const LoadPaths& paths, const Settings& settings, const std::string& target,
                    Progress* progress) {
  LoadSet set(paths);
  set.progress = progress;
  OutputFile output;
  begin_output(output, target);
  {
    // Declared after output, so that on a failure the connection is closed first, while the
    // output's file is still there.
    Database db;
    db.name = target;
    open_database(db, output.fd);
    // One transaction spans all the rows; otherwise each insert would be a transaction of its own,
    // at far greater cost.
    execute(db, "BEGIN");
    execute(db, database_tables_sql);
    ColumnNames names;
    Computed computed;
    begin_file_step(progress, "inserting column records");
    insert_columns(db, set, names, computed);
    insert_expression_uses(db, names, computed);
    begin_file_step(progress, "inserting table records");
    insert_tables(db, set);
    begin_file_step(progress, "inserting form records");
    insert_usage(db, set, read_forms, "INSERT INTO form_columns(form, column_name) VALUES(?, ?)");
    begin_file_step(progress, "inserting report records");
    insert_usage(db, set, read_reports,
                 "INSERT INTO report_columns(report, column_name) VALUES(?, ?)");
    insert_run(db, set);
    build_indexes(db, progress);
    // Comes after the rows, or the name checks would find nothing, and after the indexes, which
    // speed the lookups of tables and columns.
    insert_settings(db, settings);
    execute(db, database_views_sql);
    execute(db, "COMMIT");
    // Closed here and not left to the destructor, which would ignore an error. The handle is then
    // set to null so that the destructor does not close it a second time.
    if (sqlite3_close(db.handle) != SQLITE_OK) {
      fail_sqlite(db);
    }
    db.handle = nullptr;
  }
  commit_output(output);
}
