// The main database file needs no locks (nothing else knows the file) and no journal (the
// database is written once, in one transaction, and is put in place only when complete).
#include "kelvor_dict/database_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* vfs_name = "kelvor-dict-descriptor";

struct DescriptorFile {
  sqlite3_file base;  // first: SQLite sees this
  int fd;
  int error;
};

DescriptorFile& file_of(sqlite3_file* file) {
  return *reinterpret_cast<DescriptorFile*>(file);
}

int fail(sqlite3_file* file, int code) {
  file_of(file).error = errno;
  return code;
}

int file_close(sqlite3_file*) {
  return SQLITE_OK;
}

int file_read(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
  auto* bytes = static_cast<char*>(into);
  auto size = static_cast<std::size_t>(amount);
  std::size_t got = 0;
  while (got < size) {
    ssize_t now =
        ::pread(file_of(file).fd, bytes + got, size - got, offset + static_cast<off_t>(got));
    if (now < 0 && errno == EINTR) {
      continue;
    }
    if (now < 0) {
      return fail(file, SQLITE_IOERR_READ);
    }
    if (now == 0) {
      // Past the end: SQLite asks for zeros there.
      std::memset(bytes + got, 0, size - got);
      return SQLITE_IOERR_SHORT_READ;
    }
    got += static_cast<std::size_t>(now);
  }
  return SQLITE_OK;
}

int file_write(sqlite3_file* file, const void* from, int amount, sqlite3_int64 offset) {
  const auto* bytes = static_cast<const char*>(from);
  auto size = static_cast<std::size_t>(amount);
  std::size_t done = 0;
  while (done < size) {
    ssize_t now =
        ::pwrite(file_of(file).fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (now < 0 && errno == EINTR) {
      continue;
    }
    if (now <= 0) {
      if (now == 0) {
        errno = EIO;
      }
      return fail(file, errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE);
    }
    done += static_cast<std::size_t>(now);
  }
  return SQLITE_OK;
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  return ::ftruncate(file_of(file).fd, size) == 0 ? SQLITE_OK : fail(file, SQLITE_IOERR_TRUNCATE);
}

int file_sync(sqlite3_file* file, int) {
  return ::fsync(file_of(file).fd) == 0 ? SQLITE_OK : fail(file, SQLITE_IOERR_FSYNC);
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
  struct stat status {};
  if (::fstat(file_of(file).fd, &status) != 0) {
    return fail(file, SQLITE_IOERR_FSTAT);
  }
  *size = status.st_size;
  return SQLITE_OK;
}

int file_lock(sqlite3_file*, int) {
  return SQLITE_OK;
}

int file_check_reserved_lock(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}

int file_control(sqlite3_file*, int, void*) {
  return SQLITE_NOTFOUND;
}

int file_sector_size(sqlite3_file*) {
  return 4096;
}

int file_device_characteristics(sqlite3_file*) {
  return 0;
}

// Version 1: no shared memory (no WAL) and no memory-mapped reading.
const sqlite3_io_methods descriptor_methods = {
    .iVersion = 1,
    .xClose = file_close,
    .xRead = file_read,
    .xWrite = file_write,
    .xTruncate = file_truncate,
    .xSync = file_sync,
    .xFileSize = file_size,
    .xLock = file_lock,
    .xUnlock = file_lock,
    .xCheckReservedLock = file_check_reserved_lock,
    .xFileControl = file_control,
    .xSectorSize = file_sector_size,
    .xDeviceCharacteristics = file_device_characteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

sqlite3_vfs* system_vfs() {
  return static_cast<sqlite3_vfs*>(sqlite3_vfs_find(nullptr));
}

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  if ((flags & SQLITE_OPEN_MAIN_DB) == 0) {
    sqlite3_vfs* system = system_vfs();
    return system->xOpen(system, name, file, flags, out_flags);
  }
  const char* fd = sqlite3_uri_parameter(name, "fd");
  if (fd == nullptr) {
    return SQLITE_CANTOPEN;
  }
  DescriptorFile& opened = file_of(file);
  opened.base.pMethods = &descriptor_methods;
  opened.fd = std::atoi(fd);
  opened.error = 0;
  if (out_flags != nullptr) {
    *out_flags = flags;
  }
  return SQLITE_OK;
}

// No journal, no WAL: none of the names SQLite asks about is there.
int vfs_access(sqlite3_vfs*, const char*, int, int* result) {
  *result = 0;
  return SQLITE_OK;
}

// The name is a label; it is never looked up.
int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  sqlite3_snprintf(size, out, "%s", name);
  return SQLITE_OK;
}

// The system VFS with the main database file on a descriptor. SQLite keeps a pointer to a VFS
// for as long as the program runs, so it is made once.
sqlite3_vfs* descriptor_vfs() {
  static sqlite3_vfs* vfs = [] {
    static sqlite3_vfs made = *system_vfs();
    made.pNext = nullptr;
    made.zName = vfs_name;
    made.szOsFile = std::max(made.szOsFile, static_cast<int>(sizeof(DescriptorFile)));
    made.xOpen = vfs_open;
    made.xAccess = vfs_access;
    made.xFullPathname = vfs_full_pathname;
    sqlite3_vfs_register(&made, 0);
    return &made;
  }();
  return vfs;
}

}  // namespace

int open_database_on(int fd, sqlite3** db) {
  sqlite3_initialize();
  std::string uri = "file:kelvor-dict.db?fd=" + std::to_string(fd);
  return sqlite3_open_v2(uri.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                         descriptor_vfs()->zName);
}

int database_file_error(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods != &descriptor_methods) {
    return 0;
  }
  return file_of(file).error;
}
