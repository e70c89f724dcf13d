// The one way a pass goes over its listing: a block at a time, each block one round. A large
// block is cut into parts where the pass says a part may start; the run interprets the first
// part itself, in order, while the workers interpret the others apart and two of them write out
// what the round before gave and read the next block; then the run joins the parts in order.
// A block that is not split, and every block when there are no workers, is interpreted by the
// run alone, straight into the load files.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "files/load_file.h"
#include "files/text_blocks.h"
#include "parallel/workers.h"

// What the passes of a run read with and share their work among.
struct Pipeline {
  Workers workers;
  TextBlocks blocks;
  int patience_ms = 0;  // how long a read waits quietly before the screen is shown
};

// One part of a block. What the run writes for it (the whole part, when the run interprets it,
// or what the part's start does to the run's state, when a worker did) gathers in `lead`; what
// a worker writes, in `own`. Both are written out in that order, after the parts before.
template <std::size_t Files, typename Work>
struct Part {
  std::span<char> bytes;
  bool apart = false;  // interpreted by a worker, to be joined
  std::array<LoadFile, Files> lead, own;
  Work work;
};

template <std::size_t Files>
using LoadFiles = std::array<LoadFile*, Files>;

// Where the parts of a block start: the first at the block's start, each other one where
// `start_after(bytes, from, to)` finds a part may start after a near-equal share of the block
// (npos where it finds none before `to`). The first part ends at the first place found, so that
// the run soon goes on to join the others.
template <typename StartAfter>
std::vector<std::size_t> part_starts(std::string_view bytes, std::size_t shares,
                                     StartAfter&& start_after) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t i = 0; shares > 1 && i < shares; ++i) {
    std::size_t from = std::max(bytes.size() / shares * i, starts.back());
    std::size_t start = start_after(bytes, from, bytes.size() / shares * (i + 1));
    if (start != std::string_view::npos && start > starts.back()) {
      starts.push_back(start);
    }
  }
  return starts;
}

// What a pass supplies:
//   static constexpr std::size_t files                   how many load files it writes
//   using Work = ...                                       the state of a part done apart
//   LoadFiles<files> outputs                               its load files
//   bool ready_to_split()                                  whether this block may be split
//   std::size_t start_after(std::string_view, from, to)    where a part may start
//   void interpret(std::span<char>, LoadFiles<files>)      in the run, in order
//   bool interpret_apart(Work&, std::span<char>, std::array<LoadFile, files>&)
//                                                          on any thread; false: left to the run
//   void join(Work&, LoadFiles<files> lead)                a part done apart, into the run
//   void round_done()                                      after each block
//   void show_now()                                        before a read waits for its writer
template <typename Pass>
void run_pipeline(TextInput& input, Pipeline& pipeline, Pass& pass) {
  constexpr std::size_t files = Pass::files;
  using PartOfPass = Part<files, typename Pass::Work>;
  struct Round {
    std::vector<std::unique_ptr<PartOfPass>> parts;
    std::size_t count = 0;
  };
  auto pointers = [](std::array<LoadFile, files>& memory) {
    LoadFiles<files> to;
    for (std::size_t f = 0; f < files; ++f) {
      to[f] = &memory[f];
    }
    return to;
  };
  auto cut = [&](Round& round, std::span<char> block, std::size_t shares) {
    std::vector<std::size_t> starts =
        part_starts({block.data(), block.size()}, shares,
                    [&](std::string_view bytes, std::size_t from, std::size_t to) {
                      return pass.start_after(bytes, from, to);
                    });
    starts.push_back(block.size());
    round.count = starts.size() - 1;
    while (round.parts.size() < round.count) {
      round.parts.push_back(std::make_unique<PartOfPass>());
    }
    for (std::size_t i = 0; i < round.count; ++i) {
      PartOfPass& part = *round.parts[i];
      part.bytes = block.subspan(starts[i], starts[i + 1] - starts[i]);
      part.apart = false;
      for (std::size_t f = 0; f < files; ++f) {
        load_file_open_in_memory(part.lead[f]);
        load_file_open_in_memory(part.own[f]);
      }
    }
  };
  auto write = [&](Round& round) {
    for (std::size_t i = 0; i < round.count; ++i) {
      for (std::size_t f = 0; f < files; ++f) {
        load_file_write_stored(*pass.outputs[f], load_file_bytes(round.parts[i]->lead[f]));
        load_file_write_stored(*pass.outputs[f], load_file_bytes(round.parts[i]->own[f]));
      }
    }
    round.count = 0;
  };
  Waiting waiting{pipeline.patience_ms, [&] { pass.show_now(); }};
  Round rounds[2];
  int now = 0;
  text_blocks_restart(pipeline.blocks);
  std::span<char> block = read_block(input, pipeline.blocks, &waiting);
  while (!block.empty()) {
    Round& round = rounds[now];
    Round& before = rounds[1 - now];
    std::span<char> next;
    if (block.size() >= pipeline.blocks.sizes.split_from && pass.ready_to_split() &&
        workers_ready(pipeline.workers)) {
      cut(round, block, workers_count(pipeline.workers));
    }
    // A block cut into one part is the run's alone: with no part beside it, reading and
    // writing beside it were measured to cost more than they save.
    if (round.count < 2) {
      round.count = 0;
      write(before);
      pass.interpret(block, pass.outputs);
      next = read_block(input, pipeline.blocks, &waiting);
    } else {
      // A worker's read of the next block waits for no screen: a large block comes from a
      // file that does not keep its reader waiting.
      workers_run(pipeline.workers, round.count + 1, [&](std::size_t task) {
        if (task == 0) {
          write(before);
        } else if (task == 1) {
          next = read_block(input, pipeline.blocks);
        } else {
          PartOfPass& part = *round.parts[task - 1];
          part.apart = pass.interpret_apart(part.work, part.bytes, part.own);
        }
      });
      // A run that fails here (out of memory) lets the job end first: its parts use the
      // rounds that the failure is about to free.
      try {
        pass.interpret(round.parts[0]->bytes, pointers(round.parts[0]->lead));
      } catch (...) {
        workers_wait_quietly(pipeline.workers);
        throw;
      }
      workers_wait(pipeline.workers);
      for (std::size_t i = 1; i < round.count; ++i) {
        PartOfPass& part = *round.parts[i];
        if (part.apart) {
          pass.join(part.work, pointers(part.lead));
        } else {
          pass.interpret(part.bytes, pointers(part.lead));
        }
      }
    }
    pass.round_done();
    block = next;
    now = 1 - now;
  }
  write(rounds[1 - now]);
}
