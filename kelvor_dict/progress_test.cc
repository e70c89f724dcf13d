// The progress line's text at every width, and the bytes it sends: nothing for the first half
// second, at most ten lines a second, and an erase at the end.
#include "kelvor_dict/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the progress line from two sides: the text is compared whole for fixed steps, and the
// drawing is read back byte by byte from a pipe. The fixture gives the progress the pipe's writing
// end and a clock that moves only when a test adds to it, so no test waits. The clock is shared
// and runs on from test to test, which does no harm because each one opens its progress at the
// current value.
TEST(ProgressText, FitsEveryWidthLeavingOutTheLeastNeededFirst) {
  // Half of 100 MiB in 2 seconds is 25 MiB/s, and the other 50 MiB at that rate take 2 seconds
  // more.
  ProgressStep reading{"reading kelvor2.dat", 50 << 20, 100 << 20, ProgressUnit::bytes, 2.0};
  // With no total there is no time left to show: 1500000 records in 3 seconds give 500.0k
  // records/s, and the 0:03 is the time spent.
  ProgressStep inserting{"inserting table records", 1500000, 0, ProgressUnit::records, 3.0};
  struct Case {
    const ProgressStep& step;
    int width;
    std::string text;
  } cases[] = {
      {reading, 79,
       "reading kelvor2.dat  [=============              ]   50%  25.0 MiB/s  0:02 left"},
      {reading, 60, "reading kelvor2.dat  [==========          ]   50%  0:02 left"},
      {reading, 45, "reading kelvor2.dat  [========        ]   50%"},
      {reading, 30, "reading kelvor2.dat   50%"},
      {reading, 25, "reading kelvor2.dat   50%"},
      {reading, 12, "readin   50%"},
      {reading, 3, " 50"},
      {inserting, 79,
       "inserting table records  [  <=>         ]  1.5M records  500.0k records/s  0:03"},
  };
  for (const Case& c : cases) {
    std::string text = progress_text(c.step, c.width);
    EXPECT_EQ(text, c.text) << "width " << c.width;
    EXPECT_LE(static_cast<int>(text.size()), c.width);
  }
}

TEST(ProgressText, ShareNeverPassesAHundredAndNoRateBeforeThereIsOne) {
  // 12 of 10 would be 120%; the share stops at 100% and the bar at its full length.
  EXPECT_EQ(progress_text({"writing pages", 12, 10, ProgressUnit::pages, 0.1}, 40),
            "writing pages  [=================]  100%");
  // No seconds have passed, so a rate would divide by zero; the count stands alone.
  EXPECT_EQ(progress_text({"building the indexes", 0, 0, ProgressUnit::steps, 0}, 50),
            "building the indexes  [<=>              ]  0 steps");
}

// A clock the test moves by hand.
ProgressClock::time_point test_time;
// A plain function, since the progress keeps its clock as a function pointer.
ProgressClock::time_point test_now() {
  return test_time;
}

// A progress drawing into a pipe that the test reads back, on a clock the test moves.
class ProgressOnAPipe : public testing::Test {
 protected:
  // The writing end stays open while a test reads, so a blocking read of the empty pipe would wait
  // forever.
  void SetUp() override { ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0); }
  void TearDown() override {
    close(ends[0]);
    close(ends[1]);
  }
  void open(Progress& progress, ProgressMode mode, bool erase_to_end = true) {
    progress.now = test_now;
    progress_open(progress, mode, ends[1]);
    // Set after the open, so that it replaces what the open chose and the expected bytes don't
    // depend on TERM.
    progress.erase_to_end = erase_to_end;
  }
  std::string drain() {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  int ends[2] = {-1, -1};
};

TEST_F(ProgressOnAPipe, DrawsAfterHalfASecondAtMostTenTimesASecondAndErasesAtTheEnd) {
  {
    // Lives in an inner block so that its destructor has written the erase before the last drain.
    Progress progress;
    open(progress, ProgressMode::always);
    progress_begin(progress, "reading kelvor1.dat", 1000, ProgressUnit::bytes);
    progress_add(progress, 100);
    EXPECT_EQ(drain(), "") << "nothing within the first half second";

    test_time += std::chrono::milliseconds(600);
    progress_look(progress);
    std::string first = drain();
    EXPECT_TRUE(first.starts_with("\rreading kelvor1.dat  [")) << first;
    EXPECT_TRUE(first.ends_with("\033[K")) << first;

    test_time += std::chrono::milliseconds(50);
    progress_look(progress);
    EXPECT_EQ(drain(), "") << "not again within a tenth of a second";

    // 50 + 60 = 110 milliseconds since the last drawing, past the interval of 100.
    test_time += std::chrono::milliseconds(60);
    progress_look(progress);
    EXPECT_NE(drain(), "");
  }
  EXPECT_EQ(drain(), "\r\033[K") << "the line is erased when the command ends";
}

TEST_F(ProgressOnAPipe, ErasesWithBlanksWhereTheTerminalTypeIsUnknown) {
  Progress progress;
  open(progress, ProgressMode::always, false);
  progress_begin(progress, "x", 0, ProgressUnit::pages);
  test_time += std::chrono::seconds(1);
  progress_look(progress);
  std::string line = drain();
  ASSERT_FALSE(line.empty());
  progress_close(progress);
  // Without the escape the line is a carriage return and its text, so all but one byte are columns
  // to blank.
  std::size_t width = line.size() - 1;
  EXPECT_EQ(drain(), "\r" + std::string(width, ' ') + "\r");
  progress_erase_for_signal();
  EXPECT_EQ(drain(), "") << "nothing left to erase";
}

TEST_F(ProgressOnAPipe, NothingWhereItIsNotATerminalOrNotWanted) {
  for (ProgressMode mode : {ProgressMode::automatic, ProgressMode::never}) {
    Progress progress;
    open(progress, mode);
    progress_begin(progress, "reading", 10, ProgressUnit::bytes);
    // Well past the delay, so that only the mode can explain the silence.
    test_time += std::chrono::seconds(2);
    progress_add(progress, 5);
    progress_close(progress);
  }
  EXPECT_EQ(drain(), "");
}

}  // namespace
