// The sample database of examples/ against the load files it must give, kept in
// tests/golden/sample/.
#include <gtest/gtest.h>

#include "testing/run_program.h"

namespace {

TEST(ProgramSample, LoadFiles) {
  RunDir dir;
  build_directory(dir, sample_inputs());
  ProgramRun run = run_program(dir, {"kelvor"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  DirListing expected = sample_inputs();
  expected.merge(sample_outputs());
  EXPECT_TRUE(same_files(run.files, expected));
}

}  // namespace
