// Tests of the same-file check over links, other spellings and files not yet made.
#include "files/same_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace {

TEST(SameFile, NamesOfOneFile) {
  ScratchDir dir;
  write_file("a.dat", "a");
  write_file("b.dat", "b");
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("a.dat", "link.dat");
  std::filesystem::create_symlink("link.dat", "link-to-link.dat");
  std::filesystem::create_symlink("new.dat", "dangling.dat");
  std::filesystem::create_symlink(".", "here");
  ASSERT_EQ(link("a.dat", "hard.dat"), 0);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"a.dat", "a.dat", true},
      {"a.dat", "./a.dat", true},
      {"a.dat", "sub/../a.dat", true},
      {"a.dat", "link.dat", true},
      {"link-to-link.dat", "a.dat", true},
      {"hard.dat", "a.dat", true},
      {"here/a.dat", "a.dat", true},
      {"a.dat", "b.dat", false},
      {"a.dat", "A.DAT", false},
      // Neither exists yet: the same path, once links are followed, is the same file.
      {"new.dat", "new.dat", true},
      {"new.dat", "./sub/../new.dat", true},
      {"dangling.dat", "new.dat", true},
      {"here/new.dat", "new.dat", true},
      {"new.dat", "other.dat", false},
      {"new.dat", "a.dat", false},
      {"sub/new.dat", "new.dat", false},
      // Writing a device destroys nothing.
      {"/dev/null", "/dev/null", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    EXPECT_EQ(same_file(c.a, c.b), c.same);
    EXPECT_EQ(same_file(c.b, c.a), c.same);
  }
}

TEST(SameFile, ClashNamesTheFirstOtherAsGiven) {
  ScratchDir dir;
  write_file("columns.dat", "listing");
  std::filesystem::create_symlink("columns.dat", "kelvor1.dat");
  const std::vector<std::string> others = {"x.dat", "./columns.dat", "columns.dat"};
  EXPECT_EQ(same_file_clash("kelvor1.dat", others),
            "kelvor1.dat is the same file as ./columns.dat");
  EXPECT_EQ(same_file_clash("kelvor2.dat", others), "");
  EXPECT_EQ(same_file_clash("x.dat", others), "x.dat is the same file as x.dat");
}

// Files of the run are compared by identity where both are known, whatever their names say,
// and by name where one is still to be made.
TEST(SameFile, RunFilesByIdentityThenByName) {
  ScratchDir dir;
  write_file("a.dat", "a");
  write_file("b.dat", "b");
  const FileIdentity a = *named_file_identity("a.dat");
  const FileIdentity b = *named_file_identity("b.dat");
  const RunFile others[] = {{"listing", a}, {"new.dat", std::nullopt}};
  struct Case {
    RunFile output;
    std::string clash;
  };
  const Case cases[] = {
      {{"other-name", a}, "other-name is the same file as listing"},
      {{"a.dat", b}, ""},
      {{"./new.dat", std::nullopt}, "./new.dat is the same file as new.dat"},
      {{"b.dat", std::nullopt}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.name);
    EXPECT_EQ(same_file_clash(c.output, others), c.clash);
  }
  EXPECT_FALSE(named_file_identity("/dev/null"));
  EXPECT_FALSE(named_file_identity("missing"));
}

}  // namespace
