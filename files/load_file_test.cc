// Tests of the load files: their bytes, the room records are built in, memory mode and
// failures.
#include "files/load_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/system_calls.h"
#include "testing/scoped_calls.h"
#include "testing/scratch_dir.h"

namespace {

TEST(LoadFile, LineFeedsBecomeCarriageReturnLineFeed) {
  ScratchDir dir;
  struct Case {
    std::string text, stored;
  };
  // The last case carries its length because it holds a NUL. Its four bytes become five: a line
  // feed gains a carriage return before it, while the lone carriage return stays as it is.
  const Case cases[] = {
      {"\"A\",\"B\"\n", "\"A\",\"B\"\r\n"},
      {"a\nb\n\n", "a\r\nb\r\n\r\n"},
      {"no line end", "no line end"},
      {std::string("\0\r\xff\n", 4), std::string("\0\r\xff\r\n", 5)},
  };
  for (const Case& c : cases) {
    LoadFile file;
    // From the second case on, "out" is still locked by the first open, for closing a load file
    // does not give up its lock. Opening works again because held_already finds the file among
    // this run's own.
    ASSERT_TRUE(load_file_open(file, "out"));
    load_file_write(file, c.text);
    load_file_close(file);
    // These short texts stay in the buffer until load_file_close writes them, so a failed write
    // would show in `error` no sooner than here.
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(read_file("out"), c.stored);
  }
}

// Bytes built in the room that load_file_room gives, as a record's writer builds them, or
// written otherwise where it gives none.
void write_in_room(LoadFile& file, std::string_view bytes) {
  if (char* room = load_file_room(file, bytes.size())) {
    std::memcpy(room, bytes.data(), bytes.size());
  } else {
    // A null room means either that the bytes exceed a real file's buffer, which a stored write
    // can get past, or that the file is closed or has failed, in which case the stored write does
    // nothing as well.
    load_file_write_stored(file, bytes);
  }
}

TEST(LoadFile, RoomTakesBytesAsTheyAre) {
  ScratchDir dir;
  const std::size_t mib = 1024 * 1024;
  struct Case {
    std::string bytes;
    bool room_in_a_real_file;  // else more than its buffer holds
  };
  // The limit is the 1 MiB buffer, not what is left of it. The 8 bytes of "before\r\n" are in it
  // already, so a room of 1 MiB fits after they are flushed; one byte more does not fit even then.
  const Case cases[] = {
      {"\"CUSTID  \",\"CUSTOMER\",\"U\"\r\n", true},
      {std::string("line\nfeed\r\0", 12), true},
      {"", true},
      {std::string(100000, 'b'), true},
      {std::string(mib, 'f'), true},
      {std::string(mib + 1, 'g'), false},
  };
  for (const Case& c : cases) {
    LoadFile file;
    ASSERT_TRUE(load_file_open(file, "out"));
    load_file_write(file, "before\n");
    EXPECT_EQ(load_file_room(file, c.bytes.size()) != nullptr, c.room_in_a_real_file)
        << c.bytes.size();
    load_file_close(file);
    // The room taken above counts as written although nothing was put in it. The file is therefore
    // opened again, which empties it, before its bytes are compared.
    ASSERT_TRUE(load_file_open(file, "out"));
    load_file_write(file, "before\n");
    write_in_room(file, c.bytes);
    load_file_close(file);
    EXPECT_EQ(file.error, 0);
    // EXPECT_EQ would print both strings when they differ, here up to a megabyte each; comparing
    // first and giving the size keeps the message short.
    EXPECT_TRUE(read_file("out") == "before\r\n" + c.bytes) << c.bytes.size();
  }
}

TEST(LoadFile, LargeOutputIsWholeAndInOrder) {
  ScratchDir dir;
  LoadFile file;
  ASSERT_TRUE(load_file_open(file, "out"));
  std::string expected;
  // The records come to about 2.5 MB, so the 1 MiB buffer is written out twice on the way. Text
  // may be split across such a flush, whereas a room has to be in one piece and flushes early when
  // it does not fit.
  for (int i = 0; i < 200000; ++i) {
    std::string record = "\"" + std::to_string(i) + "\"\n";
    if (i % 2) {
      load_file_write(file, record);
    } else {
      write_in_room(file, "\"" + std::to_string(i) + "\",\"\",\"\"\r\n");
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
  // Nothing is written between the open and the close, so it is the open itself that must have
  // emptied the file.
  ASSERT_TRUE(load_file_open(file, "old"));
  load_file_close(file);
  EXPECT_EQ(read_file("old"), "");
  std::filesystem::create_directory("folder");
  EXPECT_FALSE(load_file_open(file, "folder"));
  EXPECT_EQ(errno, EISDIR);
  // This one gets past open_existing, which takes ENOENT for a file still to be made, and fails in
  // make_missing because the directory is not there either. The folder above fails already in
  // open_existing.
  EXPECT_FALSE(load_file_open(file, "missing/out"));
  EXPECT_EQ(errno, ENOENT);
}

// A set of load files that fails at any step leaves every file as it was: none made, none
// emptied, whichever file fails.
TEST(LoadFile, SetThatFailsChangesNoFile) {
  ScratchDir dir;
  std::filesystem::create_directory("folder");
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::size_t failing;
    int error;
  };
  // In the first case new.dat has been made by the time missing/t.dat fails, so give_up has to
  // remove it again. In the third the directory fails while existing files are still being opened,
  // and new.dat is never made.
  const Case cases[] = {
      {"second in a missing directory", {"new.dat", "missing/t.dat"}, 1, ENOENT},
      {"second a directory", {"old.dat", "folder"}, 1, EISDIR},
      {"first a directory", {"folder", "new.dat"}, 0, EISDIR},
      {"second a dangling link into a missing directory", {"old.dat", "dangling"}, 1, ENOENT},
  };
  std::filesystem::create_symlink("missing/x.dat", "dangling");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so that a case that damages the file does not make the next one
    // fail too.
    write_file("old.dat", "old bytes");
    LoadFile first, second;
    LoadFile* files[] = {&first, &second};
    const std::string_view names[] = {c.names[0], c.names[1]};
    std::optional<LoadFileSetFailure> failure = load_files_open(files, names, {});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->file, c.failing);
    EXPECT_EQ(failure->error, c.error);
    // A failed system call leaves the clash empty and gives an errno; two names for one file give
    // a clash and an errno of 0.
    EXPECT_EQ(failure->clash, "");
    // Both descriptors must be -1, that of a file which opened without trouble included: give_up
    // goes through the whole set, not just the file that failed.
    EXPECT_EQ(first.fd, -1);
    EXPECT_EQ(second.fd, -1);
    EXPECT_EQ(read_file("old.dat"), "old bytes");
    EXPECT_FALSE(std::filesystem::exists("new.dat"));
  }
}

// The files are compared by what was opened: a name for an open file (/proc/self/fd/N) is
// the file, and a file the set has made and then finds again under another name is removed.
TEST(LoadFile, SetComparesWhatWasOpened) {
  ScratchDir dir;
  write_file("listing", "listing bytes");
  // The descriptor stays open until the end of the test, since the name /proc/self/fd/N leads to
  // the listing only as long as it does.
  int listing = open("listing", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(listing, 0);
  const RunFile inputs[] = {{"listing", open_file_identity(listing)}};
  // The lowest free descriptor, which the first file made will have.
  int next = dup(0);
  ASSERT_GE(next, 0);
  // A new descriptor takes the lowest free number, so closing this one leaves its number for the
  // file that make_missing opens. That holds as long as nothing else opens a descriptor in between
  // and each case closes its own.
  close(next);
  const std::string of_listing = "/proc/self/fd/" + std::to_string(listing);
  const std::string of_next = "/proc/self/fd/" + std::to_string(next);
  struct Case {
    std::string first, second;
    std::string clash;
  };
  // The first two clash before anything is made. In the third, the second name leads nowhere at
  // first and the first comparison passes. Once c.dat is made on that descriptor, the name leads
  // to it, so making it exclusively gives EEXIST, it is opened as it is, and the second comparison
  // finds the clash.
  const Case cases[] = {
      {of_listing, "t.dat", of_listing + " is the same file as listing"},
      {"c.dat", of_listing, of_listing + " is the same file as listing"},
      {"c.dat", of_next, of_next + " is the same file as c.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " " + c.second);
    LoadFile first, second;
    LoadFile* files[] = {&first, &second};
    const std::string_view names[] = {c.first, c.second};
    std::optional<LoadFileSetFailure> failure = load_files_open(files, names, inputs);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->clash, c.clash);
    // The listing was opened for writing under its other name, but emptying comes after both
    // comparisons and the locks, so its bytes are still there.
    EXPECT_EQ(read_file("listing"), "listing bytes");
    EXPECT_FALSE(std::filesystem::exists("c.dat"));
    EXPECT_FALSE(std::filesystem::exists("t.dat"));
  }
  close(listing);
}

// The load file of a listing that is missing: emptied when it is a regular file that is none
// of the others, never made.
TEST(LoadFile, EmptyIfThere) {
  ScratchDir dir;
  write_file("old.lod", "old");
  write_file("mine.dat", "this run's");
  std::filesystem::create_symlink("mine.dat", "link.lod");
  std::filesystem::create_symlink("new.lod", "dangling.lod");
  const RunFile others[] = {{"mine.dat", named_file_identity("mine.dat")}};
  // Only old.lod is emptied. link.lod leads to mine.dat, one of the others; dangling.lod and
  // missing.lod lead to no file, and /dev/null is not a regular one, so these three have no
  // identity. Leaving a file alone is no failure, hence the same expectation for all five.
  for (const char* name : {"old.lod", "link.lod", "dangling.lod", "missing.lod", "/dev/null"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(load_file_empty_if_there(name, others));
  }
  EXPECT_EQ(read_file("old.lod"), "");
  EXPECT_EQ(read_file("mine.dat"), "this run's");
  EXPECT_FALSE(std::filesystem::exists("new.lod"));
  EXPECT_FALSE(std::filesystem::exists("missing.lod"));
}

TEST(LoadFile, FullDiskIsKept) {
  LoadFile file;
  ASSERT_TRUE(load_file_open(file, "/dev/full"));
  // This write goes no further than the buffer. The device refuses it with ENOSPC when
  // load_file_close flushes, and that is where the error is set.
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
  // A return of 0 sets no errno, so the EIO expected for this case has to come from
  // write_retrying, which must also stop and not try for ever.
  writes_nothing.write = [](int, const void*, size_t) -> ssize_t { return 0; };
  SystemCalls failing_close = real;
  // The descriptor is really closed before the failure is reported, so none is left open.
  // load_file_close sets fd to -1 even then, and the destructor does not close it a second time.
  failing_close.close = [](int fd) {
    ::close(fd);
    errno = EDQUOT;
    return -1;
  };
  SystemCalls short_writes = real;
  // With three bytes a call, the 15 bytes of the two records take five writes, and a short count
  // must not be taken for a failure.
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
    {
      // The file is opened with the real calls, before this block. Both records fit in the buffer,
      // so even the failing writes are first met in load_file_close, which therefore belongs
      // inside the block.
      ScopedSystemCalls in_place(c.calls);
      load_file_write(file, "first\n");
      load_file_write(file, "second\n");
      load_file_close(file);
    }
    EXPECT_EQ(file.error, c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(read_file("out"), "first\r\nsecond\r\n") << c.what;
    }
  }
}

// One write to a load file, of any of its three kinds: text, bytes built in its room, and
// bytes stored as they are.
struct Write {
  enum Kind { text, room, stored } kind;
  std::string bytes;
};
using Writes = std::vector<Write>;

void write_all(LoadFile& file, const Writes& writes) {
  for (const Write& w : writes) {
    switch (w.kind) {
      case Write::text:
        load_file_write(file, w.bytes);
        break;
      case Write::room:
        write_in_room(file, w.bytes);
        break;
      case Write::stored:
        load_file_write_stored(file, w.bytes);
        break;
    }
  }
}

// Works byte by byte, apart from load_file_write, so that the expected bytes do not rest on the
// code under test. A carriage return already there gets no special treatment: "\r\n" becomes
// "\r\r\n", as it does in load_file_write.
std::string with_dos_line_ends(const std::string& text) {
  std::string stored;
  for (char c : text) {
    if (c == '\n') {
      stored += '\r';
    }
    stored += c;
  }
  return stored;
}

// The file's bytes, the simple way.
std::string stored_bytes(const Writes& writes) {
  std::string bytes;
  for (const Write& w : writes) {
    switch (w.kind) {
      case Write::text:
        bytes += with_dos_line_ends(w.bytes);
        break;
      case Write::room:
      case Write::stored:
        bytes += w.bytes;
        break;
    }
  }
  return bytes;
}

// Writes over "out" in the current directory, so a caller needs a ScratchDir of its own. Each call
// starts from an empty file, and failures are reported from here.
std::string real_file_bytes(const Writes& writes) {
  LoadFile file;
  EXPECT_TRUE(load_file_open(file, "out"));
  write_all(file, writes);
  load_file_close(file);
  EXPECT_EQ(file.error, 0);
  return read_file("out");
}

std::string in_memory_bytes(const Writes& writes) {
  LoadFile file;
  load_file_open_in_memory(file);
  write_all(file, writes);
  EXPECT_EQ(file.error, 0);
  // load_file_bytes gives a view into the file's buffer, which goes when `file` does, so the bytes
  // are copied out first.
  return std::string(load_file_bytes(file));
}

// A few bytes, as a record's field holds, now and then a line feed, a carriage return or a
// NUL among them.
std::string random_field(std::mt19937& random) {
  // Repeated sizes weight the draw: a field has 8 bytes three times in nine, and is empty once in
  // nine.
  static const std::size_t sizes[] = {0, 1, 1, 8, 8, 8, 3, 12, 30};
  std::string field(sizes[random() % std::size(sizes)], 'x');
  for (char& c : field) {
    std::uint32_t dice = random() % 100;
    // Line feed, carriage return and NUL each come up about once in a hundred bytes; the other 97
    // values give capital letters.
    c = dice == 0 ? '\n' : dice == 1 ? '\r' : dice == 2 ? '\0' : static_cast<char>('A' + dice % 26);
  }
  return field;
}

std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, ' ');
  for (std::size_t at = 0; at < size; at += 4) {
    std::uint32_t four = random();
    // The last copy is cut to what is left: for a size of 6, four bytes go in at 0 and two at 4.
    std::memcpy(bytes.data() + at, &four, std::min<std::size_t>(4, size - at));
  }
  return bytes;
}

// About `size` bytes of writes of every kind; now and then a stored run larger than the
// buffer of a real file.
Writes random_writes(std::mt19937& random, std::size_t size) {
  Writes writes;
  std::size_t total = 0;
  while (total < size) {
    std::uint32_t dice = random() % 1000;
    // Out of 1000 draws, about 3 give a long stored run of 100000 to 1599999 bytes, 97 a short
    // one, 100 a text and 800 a room.
    if (dice < 3) {
      writes.push_back({Write::stored, random_bytes(random, 100000 + random() % 1500000)});
    } else if (dice < 100) {
      writes.push_back({Write::stored, random_bytes(random, random() % 300)});
    } else if (dice < 200) {
      writes.push_back({Write::text, random_field(random) + "\n" + random_field(random)});
    } else {
      // The order in which the fields are drawn is left to the compiler. It does not matter,
      // because the expected bytes are worked out from these same writes.
      writes.push_back(
          {Write::room, random_field(random) + random_field(random) + random_field(random)});
    }
    // The extra 10 makes an empty write count too, so every turn brings the loop nearer its end.
    // The total may pass `size` by as much as the last write is long.
    total += writes.back().bytes.size() + 10;
  }
  return writes;
}

TEST(LoadFile, InMemoryGivesTheBytesOfARealFile) {
  ScratchDir dir;
  struct Case {
    const char* what;
    Writes writes;
    std::string stored;
  };
  const std::string big(100000, 'b');
  // The first memory is 65536 bytes. 65530 and 8 more make 65538, so the buffer doubles to 131072.
  // The last case needs 200003, more than double, and grow then takes the size needed.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"line feeds become CR LF", {{Write::text, "a\nb\n\nc"}}, "a\r\nb\r\n\r\nc"},
      {"bytes built in the room, as they are",
       {{Write::room, "\"CUSTID  \",\"CUSTOMER\",\"U\"\r\n"}, {Write::room, "a\nb"}},
       "\"CUSTID  \",\"CUSTOMER\",\"U\"\r\na\nb"},
      {"stored bytes as they are",
       {{Write::stored, std::string("a\nb\r\0", 5)}, {Write::text, "c\n"}},
       std::string("a\nb\r\0c\r\n", 8)},
      {"room past the first memory",
       {{Write::stored, std::string(65530, 's')}, {Write::room, "12345678"}},
       std::string(65530, 's') + "12345678"},
      {"room larger than the first memory", {{Write::room, big}}, big},
      {"room for more than twice the first memory",
       {{Write::text, "a\n"}, {Write::room, big + big}},
       "a\r\n" + big + big},
  };
  for (const Case& c : cases) {
    // This checks the helper itself against bytes written out by hand, since the random writes
    // below have nothing but stored_bytes to be compared with.
    EXPECT_EQ(stored_bytes(c.writes), c.stored) << c.what;
    EXPECT_EQ(real_file_bytes(c.writes), c.stored) << c.what;
    EXPECT_EQ(in_memory_bytes(c.writes), c.stored) << c.what;
  }
  // With a fixed seed the generator gives the same numbers on each run, so a failure can be
  // repeated.
  std::mt19937 random(1);
  Writes writes = random_writes(random, 4 * 1024 * 1024);
  std::string expected = stored_bytes(writes);
  EXPECT_TRUE(real_file_bytes(writes) == expected) << "a few megabytes to a real file";
  EXPECT_TRUE(in_memory_bytes(writes) == expected) << "a few megabytes in memory";
}

TEST(LoadFile, OpenedAgainInMemoryStartsEmptyKeepingItsMemory) {
  std::mt19937 random(2);
  // Small and empty parts come after big ones, so bytes left over from a big part would show.
  const Writes parts[] = {
      random_writes(random, 200000),  {{Write::text, "small\n"}},          {},
      random_writes(random, 3000000), {{Write::room, "after a big part"}},
  };
  LoadFile file;
  load_file_open_in_memory(file);
  for (const Writes& part : parts) {
    write_all(file, part);
    EXPECT_TRUE(load_file_bytes(file) == stored_bytes(part)) << part.size() << " writes";
    // Read after the part is written, when the buffer has grown as far as that part needs; opening
    // again must neither shrink nor replace it.
    std::size_t capacity = file.capacity;
    load_file_open_in_memory(file);
    EXPECT_EQ(load_file_bytes(file), "");
    EXPECT_EQ(file.capacity, capacity);
  }
  // Opened again in memory after a close, the same file starts empty.
  load_file_write(file, "forgotten\n");
  // A file in memory has no descriptor, so closing it just ends memory mode and leaves the buffer
  // and its count. It is the next open that sets the count back to 0.
  load_file_close(file);
  load_file_open_in_memory(file);
  load_file_write(file, "again\n");
  EXPECT_EQ(load_file_bytes(file), "again\r\n");
  EXPECT_EQ(file.error, 0);
}

// What a pass split into parts does: each part gathers its records in memory, and their
// bytes are written in order to the real file.
TEST(LoadFile, PartsGatheredInMemoryMakeTheSameFile) {
  ScratchDir dir;
  std::mt19937 random(3);
  Writes writes = random_writes(random, 5 * 1024 * 1024);
  LoadFile file, part;
  ASSERT_TRUE(load_file_open(file, "out"));
  load_file_open_in_memory(part);
  for (std::size_t at = 0; at < writes.size();) {
    // A draw of 0 makes an empty part: nothing is written, `at` stays where it is and the loop
    // draws again.
    std::size_t count = std::min<std::size_t>(random() % 3000, writes.size() - at);
    write_all(part, Writes(writes.begin() + at, writes.begin() + at + count));
    // The part's line feeds are already CR LF, and load_file_write would give them a second
    // carriage return. This must come before the part is opened again, which sets its count to 0.
    load_file_write_stored(file, load_file_bytes(part));
    load_file_open_in_memory(part);
    at += count;
  }
  load_file_close(file);
  EXPECT_EQ(file.error, 0);
  EXPECT_TRUE(read_file("out") == stored_bytes(writes));
}

// Stored runs of every size around the buffer's (1 MiB) and half of it, behind ordinary
// writes that leave the buffer part full: the bytes come in order.
TEST(LoadFile, StoredBytesInOrderWithOrdinaryWrites) {
  ScratchDir dir;
  const std::size_t mib = 1024 * 1024;
  // A run that does not fit flushes the buffer first. Below half a buffer, 524288 bytes, it is
  // then copied into it; from there up it is written straight from where it stands. Sizes one
  // below, at and one above stand at both limits.
  const std::size_t sizes[] = {0,       1,       100,     mib / 2 - 1, mib / 2,     mib / 2 + 1,
                               mib - 1, mib,     mib + 1, 3 * mib + 7, mib - 20,    40,
                               mib - 5, 2 * mib, 5,       mib,         mib / 2 + 3, 1};
  Writes writes;
  std::mt19937 random(4);
  for (std::size_t size : sizes) {
    // These few bytes are in the buffer when the run comes, so even a run of exactly 1 MiB does
    // not fit beside them and has to wait for them to be written.
    writes.push_back({Write::text, "before " + std::to_string(size) + "\n"});
    writes.push_back({Write::stored, random_bytes(random, size)});
    writes.push_back({Write::room, std::to_string(size) + " after"});
  }
  // A buffer filled to a few bytes short of full, then a stored run that does not fit.
  writes.push_back({Write::stored, std::string(mib - 3, 'f')});
  writes.push_back({Write::stored, "0123456789"});
  writes.push_back({Write::text, "end\n"});
  const std::string expected = stored_bytes(writes);
  EXPECT_TRUE(real_file_bytes(writes) == expected);
  EXPECT_TRUE(in_memory_bytes(writes) == expected);
}

// Writes that succeed for the first `room` bytes, then fail: with EIO the first time and
// ENOSPC after, so that a second failure could not pass for the first.
struct FailingWrites {
  std::size_t room = 0, written = 0, calls_after_failure = 0;
  bool failed = false;
};
// Global because a function with the signature of write can be handed no state of its own; it has
// to be set anew before each use.
FailingWrites failing;

ssize_t write_until_full(int fd, const void* buffer, size_t size) {
  if (failing.failed) {
    ++failing.calls_after_failure;
    errno = ENOSPC;
    return -1;
  }
  if (failing.written == failing.room) {
    failing.failed = true;
    errno = EIO;
    return -1;
  }
  // The call that reaches the limit is cut short, not refused: with room for 7 bytes, a write of
  // 10 puts down 7 and the next call fails. The file thus ends with exactly `room` bytes.
  ssize_t done = ::write(fd, buffer, std::min(size, failing.room - failing.written));
  // A real write that fails returns -1, which would become a huge count if it were converted as it
  // is.
  failing.written += static_cast<std::size_t>(std::max<ssize_t>(done, 0));
  return done;
}

TEST(LoadFile, NothingIsWrittenAfterAFailedWrite) {
  ScratchDir dir;
  std::mt19937 random(5);
  const std::size_t mib = 1024 * 1024;
  Writes writes = {{Write::text, "first\n"}, {Write::stored, random_bytes(random, 3 * mib)}};
  Writes more = random_writes(random, 3 * mib);
  writes.insert(writes.end(), more.begin(), more.end());
  writes.push_back({Write::stored, random_bytes(random, 2 * mib)});
  writes.push_back({Write::stored, "small stored run"});
  writes.push_back({Write::room, "last"});
  const std::string expected = stored_bytes(writes);
  SystemCalls full = system_calls;
  full.write = write_until_full;
  // The close fails as well, with an errno of its own, to show that load_file_close does not put
  // it in place of the EIO kept from the write.
  full.close = [](int fd) {
    ::close(fd);
    errno = EDQUOT;
    return -1;
  };
  // "first\r\n" is 7 bytes, flushed ahead of the 3 MiB run. Room for 6 fails inside that flush, 7
  // at the run's first byte, and 3 MiB + 6 one byte before its end. The last value leaves out the
  // final byte, which is written at the close.
  for (std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{6}, std::size_t{7}, mib - 1,
                           mib, mib + 1, 3 * mib + 6, 5 * mib, expected.size() - 1}) {
    failing = FailingWrites{};
    failing.room = room;
    LoadFile file;
    ASSERT_TRUE(load_file_open(file, "out"));
    {
      ScopedSystemCalls in_place(full);
      write_all(file, writes);
      load_file_close(file);
    }
    EXPECT_EQ(file.error, EIO) << "room for " << room;
    // When the flush before a long stored run fails, writable has already let that run in, so it
    // is the check in write_out that holds it back. Later writes are turned away by writable, and
    // the close skips its flush.
    EXPECT_EQ(failing.calls_after_failure, 0u) << "room for " << room;
    std::string bytes = read_file("out");
    EXPECT_EQ(bytes.size(), room);
    EXPECT_TRUE(bytes == expected.substr(0, room)) << "room for " << room;
  }
}

// Writes of any kind to a file not open, or no longer, are ignored and are no failure.
TEST(LoadFile, WritesToAClosedFileAreIgnored) {
  ScratchDir dir;
  const Writes writes = {{Write::text, "text\n"},
                         {Write::room, "abc"},
                         {Write::stored, "small"},
                         {Write::stored, std::string(2 * 1024 * 1024, 's')}};
  LoadFile never_opened;
  // With no descriptor and no memory mode, writable refuses each write, and the room is null, so
  // write_in_room falls back on a stored write that is refused too.
  write_all(never_opened, writes);
  EXPECT_EQ(never_opened.error, 0);
  LoadFile closed;
  ASSERT_TRUE(load_file_open(closed, "out"));
  load_file_write(closed, "kept\n");
  load_file_close(closed);
  write_all(closed, writes);
  // The second close returns at once because fd is -1, so it cannot close a descriptor that has
  // since been given to another file.
  load_file_close(closed);
  EXPECT_EQ(closed.error, 0);
  EXPECT_EQ(read_file("out"), "kept\r\n");
}

TEST(LoadFile, StoredBytesToAFullDisk) {
  struct Case {
    const char* what;
    Writes writes;
  };
  // The first run goes straight to the device and fails during the write. The other two fit in the
  // buffer and fail when the close flushes them.
  const Case cases[] = {
      {"a run larger than the buffer", {{Write::stored, std::string(3 * 1024 * 1024, 's')}}},
      {"a small run, written at the close", {{Write::stored, "small"}}},
      {"a small run after bytes built in the room", {{Write::room, "abc"}, {Write::stored, "s"}}},
  };
  for (const Case& c : cases) {
    LoadFile file;
    ASSERT_TRUE(load_file_open(file, "/dev/full"));
    write_all(file, c.writes);
    load_file_close(file);
    EXPECT_EQ(file.error, ENOSPC) << c.what;
  }
}

}  // namespace
