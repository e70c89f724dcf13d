// The pipeline of a pass over a listing read in blocks. Each block is one round: the pass
// cuts it into parts, of which the first is the run's own. While the workers do the other
// parts, two of them write out what the round before gathered and read the next block; then
// the run puts the parts together, in order. A round of one part is done by the run alone,
// straight into the load files.
#pragma once

#include <cstddef>
#include <span>

#include "files/text_blocks.h"
#include "parallel/workers.h"

// What a pass does in its rounds, `round` being 0 or 1 in turn:
//   std::size_t cut(int round, std::span<char> block)  its parts, at least one
//   void alone(int round)                               the one part, into the load files
//   void first(int round)                               the run's part, beside the workers
//   void part(int round, std::size_t i)                 part i (from 1), on any thread
//   void take(int round)                                the parts put together
//   void write(int round)                               what the round gathered, written out
template <typename Pass>
void run_rounds(TextInput& input, TextBlocks& blocks, Workers& workers, Pass& pass) {
  text_blocks_restart(blocks);
  int now = 0;
  std::span<char> block = read_block(input, blocks);
  while (!block.empty()) {
    std::size_t parts = pass.cut(now, block);
    std::span<char> next;
    if (parts == 1) {
      pass.write(1 - now);
      pass.alone(now);
      next = read_block(input, blocks);
    } else {
      workers_run(workers, parts + 1, [&](std::size_t task) {
        if (task == 0) {
          pass.write(1 - now);
        } else if (task == 1) {
          next = read_block(input, blocks);
        } else {
          pass.part(now, task - 1);
        }
      });
      pass.first(now);
      workers_wait(workers);
    }
    pass.take(now);
    block = next;
    now = 1 - now;
  }
  pass.write(1 - now);
}
