#include "files/load_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "files/system_calls.h"
#include "testing/scratch_dir.h"

namespace {

TEST(LoadFile, LineFeedsBecomeCarriageReturnLineFeed) {
  ScratchDir dir;
  struct Case {
    std::string text, stored;
  };
  const Case cases[] = {
      {"\"A\",\"B\"\n", "\"A\",\"B\"\r\n"},
      {"a\nb\n\n", "a\r\nb\r\n\r\n"},
      {"no line end", "no line end"},
      {std::string("\0\r\xff\n", 4), std::string("\0\r\xff\r\n", 5)},
  };
  for (const Case& c : cases) {
    LoadFile file;
    ASSERT_TRUE(load_file_open(file, "out"));
    load_file_write(file, c.text);
    load_file_close(file);
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(read_file("out"), c.stored);
  }
}

TEST(LoadFile, Records) {
  ScratchDir dir;
  struct Case {
    std::string first, second, third;
    std::string stored;
  };
  const std::string big(100000, 'b');
  const Case cases[] = {
      {"CUSTID  ", "CUSTOMER", "U", "\"CUSTID  \",\"CUSTOMER\",\"U\"\r\n"},
      {"a\"b", "c,d", "", "\"a\"b\",\"c,d\",\"\"\r\n"},
      {"line\nfeed", "x", " ", "\"line\r\nfeed\",\"x\",\" \"\r\n"},
      {"eight\n  ", "twelve chars", "\n", "\"eight\r\n  \",\"twelve chars\",\"\r\n\"\r\n"},
      {big, "", "", "\"" + big + "\",\"\",\"\"\r\n"},
  };
  for (const Case& c : cases) {
    LoadFile file;
    ASSERT_TRUE(load_file_open(file, "out"));
    load_file_write_record(file, c.first, c.second, c.third);
    load_file_close(file);
    EXPECT_EQ(read_file("out"), c.stored) << c.first;
  }
}

TEST(LoadFile, LargeOutputIsWholeAndInOrder) {
  ScratchDir dir;
  LoadFile file;
  ASSERT_TRUE(load_file_open(file, "out"));
  std::string expected;
  for (int i = 0; i < 200000; ++i) {
    std::string record = "\"" + std::to_string(i) + "\"\n";
    if (i % 2) {
      load_file_write(file, record);
    } else {
      load_file_write_record(file, std::to_string(i), "", "");
    }
    expected += "\"" + std::to_string(i) + (i % 2 ? "\"\r\n" : "\",\"\",\"\"\r\n");
  }
  load_file_close(file);
  EXPECT_EQ(read_file("out"), expected);
}

TEST(LoadFile, OpenEmptiesOrFails) {
  ScratchDir dir;
  write_file("old", "old contents");
  LoadFile file;
  ASSERT_TRUE(load_file_open(file, "old"));
  load_file_close(file);
  EXPECT_EQ(read_file("old"), "");
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(load_file_open(file, "folder"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(load_file_open(file, "missing/out"));
  EXPECT_EQ(errno, ENOENT);
}

TEST(LoadFile, FullDiskIsKept) {
  LoadFile file;
  ASSERT_TRUE(load_file_open(file, "/dev/full"));
  load_file_write(file, "record\n");
  load_file_close(file);
  EXPECT_EQ(file.error, ENOSPC);
}

TEST(LoadFile, FailuresOfWriteAndCloseAreKept) {
  ScratchDir dir;
  struct Case {
    const char* what;
    SystemCalls calls;
    int error;
  };
  SystemCalls real = system_calls;
  SystemCalls failing_write = real;
  failing_write.write = [](int, const void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  SystemCalls writes_nothing = real;
  writes_nothing.write = [](int, const void*, size_t) -> ssize_t { return 0; };
  SystemCalls failing_close = real;
  failing_close.close = [](int fd) {
    ::close(fd);
    errno = EDQUOT;
    return -1;
  };
  SystemCalls short_writes = real;
  short_writes.write = [](int fd, const void* buffer, size_t size) {
    return ::write(fd, buffer, size > 3 ? 3 : size);
  };
  const Case cases[] = {
      {"write fails", failing_write, EIO},
      {"write makes no progress", writes_nothing, EIO},
      {"close fails", failing_close, EDQUOT},
      {"short writes are carried on", short_writes, 0},
  };
  for (const Case& c : cases) {
    LoadFile file;
    ASSERT_TRUE(load_file_open(file, "out"));
    system_calls = c.calls;
    load_file_write(file, "first\n");
    load_file_write(file, "second\n");
    load_file_close(file);
    system_calls = real;
    EXPECT_EQ(file.error, c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(read_file("out"), "first\r\nsecond\r\n") << c.what;
    }
  }
}

}  // namespace
