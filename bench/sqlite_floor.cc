// sqlite_floor DATABASE USES COLUMNS TABLES FORMS REPORTS: the plain way to put a kelvor run
// into SQLite, the floor bench/dict_run.sh measures `kelvor-dict sqlite` against. It makes
// kelvor-dict's tables with kelvor-dict's own SQL, inserts the rows of the load files and of
// expression_uses through prepared statements with the same journal, sync and cache settings,
// then makes the same indexes and views, flushes the file to disk and renames it over
// DATABASE, as kelvor-dict does. The load files are read by position (the generated listings
// hold ASCII only, so no text is converted); USES holds the rows of expression_uses, a tab
// between the two names, taken beforehand from a database kelvor-dict made, so that the floor
// does not have to find them.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kelvor_dict/sqlite_database.h"

namespace {

sqlite3* db = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sqlite_floor: %s: %s\n", what, db ? sqlite3_errmsg(db) : "failed");
  std::exit(1);
}

void execute(const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail(sql);
  }
}

// The file in memory, read in 4 MiB blocks.
std::string whole_file(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  std::string text;
  for (ssize_t got = 1; fd >= 0 && got > 0;) {
    std::size_t size = text.size();
    text.resize(size + (4 << 20));
    got = ::read(fd, text.data() + size, 4 << 20);
    text.resize(size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      fail(path);
    }
  }
  if (fd < 0 || ::close(fd) != 0) {
    fail(path);
  }
  return text;
}

std::string_view trimmed(std::string_view field) {
  while (!field.empty() && field.back() == ' ') {
    field.remove_suffix(1);
  }
  return field;
}

// Calls `row(line)` for each line of the file, without its CR LF.
template <typename Row>
void each_line(const char* path, Row&& row) {
  std::string text = whole_file(path);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    row(line);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
}

struct Insert {
  sqlite3_stmt* statement = nullptr;
  explicit Insert(const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
      fail(sql);
    }
  }
  ~Insert() { sqlite3_finalize(statement); }
  void text(int parameter, std::string_view value) {
    sqlite3_bind_text(statement, parameter, value.data(), static_cast<int>(value.size()),
                      SQLITE_STATIC);
  }
  void text_or_null(int parameter, std::string_view value) {
    value.empty() ? void(sqlite3_bind_null(statement, parameter)) : text(parameter, value);
  }
  void length(int parameter, std::string_view value) {
    std::string_view digits = value.substr(std::min(value.size(), value.find_first_not_of(' ')));
    if (digits.empty()) {
      sqlite3_bind_null(statement, parameter);
    } else if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
      sqlite3_bind_int64(statement, parameter, std::stoll(std::string(digits)));
    } else {
      text(parameter, value);
    }
  }
  void step() {
    if (sqlite3_step(statement) != SQLITE_DONE) {
      fail("a row");
    }
    sqlite3_reset(statement);
  }
};

void insert_rows(char** paths) {
  Insert columns("INSERT INTO columns(name, type, length, expression) VALUES(?, ?, ?, ?)");
  each_line(paths[3], [&](std::string_view line) {  // "NAME8","TYPE8","LEN","EXPRESSION"
    columns.text(1, trimmed(line.substr(1, 8)));
    columns.text(2, trimmed(line.substr(12, 8)));
    columns.length(3, line.substr(23, 3));
    std::string_view expression = line.substr(29, line.size() - 30);
    columns.text_or_null(4, expression == " " ? "" : expression);
    columns.step();
  });
  Insert uses("INSERT INTO expression_uses(column_name, used_by) VALUES(?, ?)");
  each_line(paths[2], [&](std::string_view line) {
    std::size_t tab = line.find('\t');
    uses.text(1, line.substr(0, tab));
    uses.text(2, line.substr(tab + 1));
    uses.step();
  });
  Insert tables("INSERT INTO column_tables(column_name, table_name, key) VALUES(?, ?, ?)");
  each_line(paths[4], [&](std::string_view line) {  // "COLUMN8","TABLE8","K"
    tables.text(1, trimmed(line.substr(1, 8)));
    tables.text(2, trimmed(line.substr(12, 8)));
    tables.text_or_null(3, trimmed(line.substr(23, 1)));
    tables.step();
  });
  const char* usage_sql[] = {"INSERT INTO form_columns(form, column_name) VALUES(?, ?)",
                             "INSERT INTO report_columns(report, column_name) VALUES(?, ?)"};
  for (int file = 0; file < 2; ++file) {
    Insert usage(usage_sql[file]);
    each_line(paths[5 + file], [&](std::string_view line) {  // "OWNER8","COLUMN"," "
      usage.text(1, trimmed(line.substr(1, 8)));
      usage.text(2, trimmed(line.substr(12, line.size() - 17)));
      usage.step();
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: sqlite_floor DATABASE USES COLUMNS TABLES FORMS REPORTS\n");
    return 2;
  }
  std::string temporary = std::string(argv[1]) + ".floor-tmp";
  std::remove(temporary.c_str());
  if (sqlite3_open(temporary.c_str(), &db) != SQLITE_OK) {
    fail(temporary.c_str());
  }
  execute(
      "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
      "PRAGMA cache_size = -65536;");
  execute("BEGIN");
  execute(database_tables_sql);
  insert_rows(argv);
  execute(database_indexes_sql);
  execute(database_views_sql);
  execute("COMMIT");
  if (sqlite3_close(db) != SQLITE_OK) {
    fail("close");
  }
  db = nullptr;
  int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0 ||
      std::rename(temporary.c_str(), argv[1]) != 0) {
    fail(temporary.c_str());
  }
  return 0;
}
