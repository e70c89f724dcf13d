// The reader of a load set: the locks that keep a running kelvor's files out, the bound on a
// record, and the check that every table and usage record names a column of the set.
#include "kelvor_dict/load_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "kelvor_dict/failure.h"
#include "testing/scratch_dir.h"

namespace {

using namespace std::string_literals;

std::string column_record(const std::string& name8) {
  return "\"" + name8 + "\",\"TEXT    \",\"  1\",\" \"\r\n";
}

// The message a whole read of the set in the current directory stops with; empty when it is
// read to its end.
std::string failure_of_reading() {
  try {
    LoadSet set{LoadPaths{}};
    read_columns(set, [](const ColumnRecord&) {});
    read_tables(set, [](const TableRecord&) {});
    read_forms(set, [](const UsageRecord&) {});
    read_reports(set, [](const UsageRecord&) {});
    return "";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status, 2);
    return failure.message;
  }
}

// A run's exclusive lock on any of the four files keeps the whole set from being read.
TEST(LoadReader, FileLockedByARunIsRefused) {
  ScratchDir dir;
  for (const char* name : {"kelvor1.dat", "kelvor2.dat", "forms.lod", "reports.lod"}) {
    write_file(name, "");
  }
  for (const char* name : {"kelvor1.dat", "kelvor2.dat", "forms.lod", "reports.lod"}) {
    int run = ::open(name, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(run, 0);
    ASSERT_EQ(::flock(run, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(failure_of_reading(), name + ": being written by a kelvor run"s);
    ::close(run);
  }
  EXPECT_EQ(failure_of_reading(), "");
  // Another reader's shared lock is no run.
  int reader = ::open("kelvor1.dat", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(failure_of_reading(), "");
  // While the set is held, a run cannot lock it.
  LoadSet set{LoadPaths{}};
  int run = ::open("kelvor2.dat", O_WRONLY | O_CLOEXEC);
  EXPECT_NE(::flock(run, LOCK_EX | LOCK_NB), 0);
  ::close(run);
  ::close(reader);
}

TEST(LoadReader, RecordsNameColumnsOfTheSet) {
  ScratchDir dir;
  struct Case {
    std::string columns, tables, forms, message;
  };
  const std::string table_a = "\"A       \",\"T       \",\"K\"\r\n";
  const std::string blank_use = "\"F       \",\"        \",\" \"\r\n";
  const Case cases[] = {
      {column_record("A       "), table_a, "\"F       \",\"A       \",\" \"\r\n", ""},
      {"", table_a, "", "kelvor2.dat:1: column A is not in kelvor1.dat"},
      {"", "", blank_use, ""},  // no column at all: the one name kelvor finds is 8 blanks
      {column_record("A       "), "", blank_use,
       "forms.lod:1: column (blank) is not in kelvor1.dat"},
      {column_record("A       "), "", "\"F       \",\"A\",\" \"\r\n",
       "forms.lod:1: column A is not in kelvor1.dat"},
      {column_record("A       "), "", "\"F       \",\"a       \",\" \"\r\n",
       "forms.lod:1: column a is not in kelvor1.dat"},
      {column_record("\0\0\0\0\0\0\0\0"s), "\"\0\0\0\0\0\0\0\0\",\"T       \",\" \"\r\n"s, "", ""},
      {column_record("A       "), "\"\0\0\0\0\0\0\0\0\",\"T       \",\" \"\r\n"s, "",
       "kelvor2.dat:1: column \\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00 is not in kelvor1.dat"},
  };
  for (const Case& c : cases) {
    write_file("kelvor1.dat", c.columns);
    write_file("kelvor2.dat", c.tables);
    write_file("forms.lod", c.forms);
    EXPECT_EQ(failure_of_reading(), c.message) << c.message;
  }
}

// Enough names for the table of known names to grow many times, each found again.
TEST(LoadReader, ManyColumnsAreKnown) {
  ScratchDir dir;
  std::string columns, tables;
  for (int i = 0; i < 50'000; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "C%-7d", i);
    columns += column_record(name);
    tables += "\""s + name + "\",\"T       \",\" \"\r\n";
  }
  write_file("kelvor1.dat", columns);
  write_file("kelvor2.dat", tables + "\"C50000  \",\"T       \",\" \"\r\n");
  EXPECT_EQ(failure_of_reading(), "kelvor2.dat:50001: column C50000 is not in kelvor1.dat");
}

// A record longer than the bound is refused where it starts, without reading on: /dev/zero
// holds no line end at all.
TEST(LoadReader, RecordsLongerThanTheBound) {
  ScratchDir dir;
  auto record_of = [](std::size_t expression) {
    return "\"X       \",\"TEXT    \",\"  8\",\"" + std::string(expression, 'x') + "\"\r\n";
  };
  const std::size_t fixed = record_of(0).size() - 2;
  write_file("kelvor2.dat", "");
  write_file("kelvor1.dat", record_of(1) + record_of(longest_record - fixed));
  EXPECT_EQ(failure_of_reading(), "");
  write_file("kelvor1.dat", record_of(1) + record_of(longest_record - fixed + 1));
  EXPECT_EQ(failure_of_reading(),
            "kelvor1.dat:2: a record longer than 64 MiB, more than a load file holds");
  LoadPaths zero;
  zero.columns = "/dev/zero";
  try {
    LoadSet set{zero};
    read_columns(set, [](const ColumnRecord&) {});
    ADD_FAILURE() << "/dev/zero was read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message,
              "/dev/zero:1: a record longer than 64 MiB, more than a load file holds");
  }
}

}  // namespace
