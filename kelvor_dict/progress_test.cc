// The progress line's text at every width, and the bytes it sends: nothing for the first half
// second, at most ten lines a second, and an erase at the end.
#include "kelvor_dict/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressText, FitsEveryWidthLeavingOutTheLeastNeededFirst) {
  ProgressStep reading{"reading kelvor2.dat", 50 << 20, 100 << 20, ProgressUnit::bytes, 2.0};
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
  EXPECT_EQ(progress_text({"writing pages", 12, 10, ProgressUnit::pages, 0.1}, 40),
            "writing pages  [=================]  100%");
  EXPECT_EQ(progress_text({"building the indexes", 0, 0, ProgressUnit::steps, 0}, 50),
            "building the indexes  [<=>              ]  0 steps");
}

// A clock the test moves by hand.
ProgressClock::time_point test_time;
ProgressClock::time_point test_now() {
  return test_time;
}

std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

TEST(Progress, DrawsAfterHalfASecondAtMostTenTimesASecondAndErasesAtTheEnd) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK), 0);
  {
    Progress progress;
    progress.now = test_now;
    progress_open(progress, ProgressMode::always, pipe_ends[1]);
    progress.erase_to_end = true;
    progress_begin(progress, "reading kelvor1.dat", 1000, ProgressUnit::bytes);
    progress_add(progress, 100);
    EXPECT_EQ(drain(pipe_ends[0]), "") << "nothing within the first half second";

    test_time += std::chrono::milliseconds(600);
    progress_look(progress);
    std::string first = drain(pipe_ends[0]);
    EXPECT_TRUE(first.starts_with("\rreading kelvor1.dat  [")) << first;
    EXPECT_TRUE(first.ends_with("\033[K")) << first;

    test_time += std::chrono::milliseconds(50);
    progress_look(progress);
    EXPECT_EQ(drain(pipe_ends[0]), "") << "not again within a tenth of a second";

    test_time += std::chrono::milliseconds(60);
    progress_look(progress);
    EXPECT_NE(drain(pipe_ends[0]), "");
  }
  EXPECT_EQ(drain(pipe_ends[0]), "\r\033[K") << "the line is erased when the command ends";
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST(Progress, ErasesWithBlanksWhereTheTerminalTypeIsUnknown) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK), 0);
  Progress progress;
  progress.now = test_now;
  progress_open(progress, ProgressMode::always, pipe_ends[1]);
  progress.erase_to_end = false;
  progress_begin(progress, "x", 0, ProgressUnit::pages);
  test_time += std::chrono::seconds(1);
  progress_look(progress);
  std::string line = drain(pipe_ends[0]);
  ASSERT_FALSE(line.empty());
  progress_close(progress);
  std::size_t width = line.size() - 1;
  EXPECT_EQ(drain(pipe_ends[0]), "\r" + std::string(width, ' ') + "\r");
  progress_erase_for_signal();
  EXPECT_EQ(drain(pipe_ends[0]), "") << "nothing left to erase";
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST(Progress, NothingWhereItIsNotATerminalOrNotWanted) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK), 0);
  for (ProgressMode mode : {ProgressMode::automatic, ProgressMode::never}) {
    Progress progress;
    progress.now = test_now;
    progress_open(progress, mode, pipe_ends[1]);
    progress_begin(progress, "reading", 10, ProgressUnit::bytes);
    test_time += std::chrono::seconds(2);
    progress_add(progress, 5);
    progress_close(progress);
  }
  EXPECT_EQ(drain(pipe_ends[0]), "");
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
