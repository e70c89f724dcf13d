// Tests of the pipeline: what the compiler takes for a pass, and a pass whose output is its input,
// which every way of cutting, interpreting apart and joining must give back in order.
#include "parallel/pipeline.h"

#include <gtest/gtest.h>

#include <string>

#include "files/load_file.h"
#include "files/text_input.h"
#include "testing/scratch_dir.h"

namespace {

// Copies every line to its one load file; a part may start at any line.
struct CopyPass {
  static constexpr std::size_t files = 1;
  using Work = long long;  // the lines of a part done apart

  // Stands first so that the test can fill it with CopyPass pass{{&out}} and leave the counters at
  // zero.
  LoadFiles<files> outputs;
  long long lines = 0, joins = 0;

  bool ready_to_split() { return true; }
  // For "ab\ncd\n" from 0 to 6 the answer is 3. From 3 it is npos, since the next line would start
  // at 6, the end, and make an empty part.
  std::size_t start_after(std::string_view bytes, std::size_t from, std::size_t to) {
    std::size_t line_feed = bytes.find('\n', from);
    return line_feed != std::string_view::npos && line_feed + 1 < to ? line_feed + 1
                                                                     : std::string_view::npos;
  }
  static long long copy(std::span<char> bytes, LoadFile& to) {
    load_file_write_stored(to, {bytes.data(), bytes.size()});
    return std::count(bytes.begin(), bytes.end(), '\n');
  }
  void interpret(std::span<char> bytes, LoadFiles<files> to) { lines += copy(bytes, *to[0]); }
  // Runs on a worker's thread, so it touches only the part's own work and file; the shared
  // counters wait for join.
  bool interpret_apart(long long& work, std::span<char> bytes, std::array<LoadFile, files>& own) {
    work = copy(bytes, own[0]);
    return true;
  }
  // Adds up the count alone: the bytes already lie in the part's own file, which write_round
  // writes out after the lead.
  void join(long long& work, LoadFiles<files>) {
    lines += work;
    ++joins;
  }
  void round_done() {}
  void show_now() {}
};

static_assert(PipelinePass<CopyPass>);

struct WithoutJoin : CopyPass {
  // The deleted function hides the inherited one, so the call the concept tries is ill-formed.
  void join() = delete;
};
struct StartAfterGivesNothing : CopyPass {
  void start_after(std::string_view, std::size_t, std::size_t) {}
};
struct WorkNotMadeEmpty : CopyPass {
  // Hides the inherited Work with a type that has no default constructor, which
  // std::default_initializable turns down.
  struct Work {
    explicit Work(int) {}
  };
};
static_assert(!PipelinePass<WithoutJoin> && !PipelinePass<StartAfterGivesNothing> &&
              !PipelinePass<WorkNotMadeEmpty> && !PipelinePass<int>);

std::string lines_of_many_lengths(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text.append(std::to_string(i)).append(static_cast<std::size_t>(i * 7 % 90), 'x').append("\r\n");
  }
  return text;
}

TEST(Pipeline, EveryWayOfCuttingGivesTheInputBackInOrder) {
  const std::string input = lines_of_many_lengths(20000);
  struct Case {
    std::size_t workers;
    BlockSizes sizes;
  };
  const Case cases[] = {
      {0, {}},
      {0, {16 * 1024, 4 * 1024, 8 * 1024}},
      {3, {16 * 1024, 4 * 1024, 8 * 1024}},
      {7, {64 * 1024, 1024, 4 * 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workers);
    ScratchDir dir;
    write_file("in.txt", input);
    TextInput text;
    LoadFile out;
    ASSERT_TRUE(text_input_open(text, "in.txt"));
    ASSERT_TRUE(load_file_open(out, "out.txt"));
    Pipeline pipeline;
    pipeline.workers.wanted = c.workers;
    pipeline.blocks.sizes = c.sizes;
    CopyPass pass{{&out}};
    run_pipeline(text, pipeline, pass);
    text_input_close(text);
    // Closed before the file is read back, so that the comparison sees all of the output.
    load_file_close(out);
    EXPECT_EQ(read_file("out.txt"), input);
    EXPECT_EQ(pass.lines, 20000);
    if (c.workers > 0) {
      // Shows that blocks really were cut; without it the comparison could pass with the run doing
      // everything alone.
      EXPECT_GT(pass.joins, 0);
    }
  }
}

}  // namespace
