// An SQLite database written into a file the program has opened itself (an unnamed file that is
// linked in when complete), instead of one SQLite opens by name: through a VFS of its own whose
// main database file is that descriptor. Every other file SQLite needs (the sorter's
// temporary files for the indexes) is the system VFS's, which removes it as it opens it.
#pragma once

#include <sqlite3.h>

// Opens a database on `fd`, which must be empty and open for reading and writing; the
// descriptor stays the caller's. Returns SQLite's result code, with *db set as sqlite3_open_v2
// sets it.
int open_database_on(int fd, sqlite3** db);

// The errno of the last read, write or truncation of the database's file that failed, so that
// a message can say "File too large" where SQLite says "disk I/O error"; 0 when none failed.
int database_file_error(sqlite3* db);
