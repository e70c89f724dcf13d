// The one way a pass goes over its listing: a block at a time, each block one round. A large
// block is cut into parts where the pass says a part may start; the run interprets the first
// part itself, in order, while the workers interpret the others apart and two of them write out
// what the round before gave and read the next block; then the run joins the parts in order.
// A block that is not split, and every block when there are no workers, is interpreted by the
// run alone, straight into the load files.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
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

// What a pass supplies to the pipeline: how many load files it writes and the state of a part
// done apart, its load files, whether a block may be split now and where a part may start in
// it, how a part is interpreted in the run (in order, into the given files) and apart (on any
// thread, into files of the part's own; false leaves the part to the run), how a part done
// apart is joined into the run, what follows each block, and what to show before a read waits
// for its writer.
template <typename Pass>
concept PipelinePass = std::default_initializable<typename Pass::Work> &&
    requires(Pass& pass, typename Pass::Work& work, std::span<char> bytes, std::string_view text,
             std::size_t at, LoadFiles<Pass::files> to, std::array<LoadFile, Pass::files>& own) {
  { Pass::files } -> std::convertible_to<std::size_t>;
  { pass.outputs } -> std::same_as<LoadFiles<Pass::files>&>;
  { pass.ready_to_split() } -> std::same_as<bool>;
  { pass.start_after(text, at, at) } -> std::same_as<std::size_t>;
  { pass.interpret(bytes, to) } -> std::same_as<void>;
  { pass.interpret_apart(work, bytes, own) } -> std::same_as<bool>;
  { pass.join(work, to) } -> std::same_as<void>;
  { pass.round_done() } -> std::same_as<void>;
  { pass.show_now() } -> std::same_as<void>;
};

// The parts of one block, kept from block to block so that their memory is reused; `count` of
// them are in use, none when the block is the run's alone.
template <PipelinePass Pass>
struct Round {
  std::vector<std::unique_ptr<Part<Pass::files, typename Pass::Work>>> parts;
  std::size_t count = 0;
};

template <std::size_t Files>
LoadFiles<Files> files_of(std::array<LoadFile, Files>& memory) {
  LoadFiles<Files> to;
  for (std::size_t f = 0; f < Files; ++f) {
    to[f] = &memory[f];
  }
  return to;
}

// Cuts the block into parts, one a share, where the pass says a part may start, each with
// empty memory load files.
template <PipelinePass Pass>
void cut_block(Round<Pass>& round, std::span<char> block, std::size_t shares, Pass& pass) {
  std::vector<std::size_t> starts =
      part_starts({block.data(), block.size()}, shares,
                  [&](std::string_view bytes, std::size_t from, std::size_t to) {
                    return pass.start_after(bytes, from, to);
                  });
  starts.push_back(block.size());
  round.count = starts.size() - 1;
  while (round.parts.size() < round.count) {
    round.parts.push_back(std::make_unique<Part<Pass::files, typename Pass::Work>>());
  }
  for (std::size_t i = 0; i < round.count; ++i) {
    auto& part = *round.parts[i];
    part.bytes = block.subspan(starts[i], starts[i + 1] - starts[i]);
    part.apart = false;
    for (std::size_t f = 0; f < Pass::files; ++f) {
      load_file_open_in_memory(part.lead[f]);
      load_file_open_in_memory(part.own[f]);
    }
  }
}

// Writes out what the parts of a round gave, in order, into the pass's load files.
template <PipelinePass Pass>
void write_round(Round<Pass>& round, Pass& pass) {
  for (std::size_t i = 0; i < round.count; ++i) {
    for (std::size_t f = 0; f < Pass::files; ++f) {
      load_file_write_stored(*pass.outputs[f], load_file_bytes(round.parts[i]->lead[f]));
      load_file_write_stored(*pass.outputs[f], load_file_bytes(round.parts[i]->own[f]));
    }
  }
  round.count = 0;
}

// A block the run interprets alone, straight into the load files, after writing out the round
// before; returns the next block.
template <PipelinePass Pass>
std::span<char> interpret_alone(std::span<char> block, Round<Pass>& before, TextInput& input,
                                Pipeline& pipeline, Waiting& waiting, Pass& pass) {
  write_round(before, pass);
  pass.interpret(block, pass.outputs);
  return read_block(input, pipeline.blocks, &waiting);
}

// A block cut into parts: the workers write out the round before, read the next block and
// interpret the parts after the first apart, while the run interprets the first part; then the
// run joins the others in order (or interprets those a worker left to it). Returns the next
// block. A worker's read waits for no screen: only a listing that never keeps its reader
// waiting (a regular file) is cut.
template <PipelinePass Pass>
std::span<char> interpret_split(Round<Pass>& round, Round<Pass>& before, TextInput& input,
                                Pipeline& pipeline, Pass& pass) {
  std::span<char> next;
  workers_run(pipeline.workers, round.count + 1, [&](std::size_t task) {
    if (task == 0) {
      write_round(before, pass);
    } else if (task == 1) {
      next = read_block(input, pipeline.blocks);
    } else {
      auto& part = *round.parts[task - 1];
      part.apart = pass.interpret_apart(part.work, part.bytes, part.own);
    }
  });
  // A run that fails here (out of memory) lets the job end first: its parts use the rounds
  // that the failure is about to free.
  try {
    pass.interpret(round.parts[0]->bytes, files_of(round.parts[0]->lead));
  } catch (...) {
    workers_wait_quietly(pipeline.workers);
    throw;
  }
  workers_wait(pipeline.workers);
  for (std::size_t i = 1; i < round.count; ++i) {
    auto& part = *round.parts[i];
    if (part.apart) {
      pass.join(part.work, files_of(part.lead));
    } else {
      pass.interpret(part.bytes, files_of(part.lead));
    }
  }
  return next;
}

// Reads the whole listing through the pass, a block a round. A large block is cut when the
// pass is ready for it and workers are there; a block cut into one part is the run's alone:
// with no part beside it, reading and writing beside it were measured to cost more than they
// save. A listing that may keep its reader waiting (a pipe, a FIFO) is never cut, so that
// every read of it that waits shows the screen first, and again after a stop: it comes no
// faster than its writer gives it anyway.
template <PipelinePass Pass>
void run_pipeline(TextInput& input, Pipeline& pipeline, Pass& pass) {
  Waiting waiting{pipeline.patience_ms, [&] { pass.show_now(); }};
  Round<Pass> rounds[2];
  int now = 0;
  text_blocks_restart(pipeline.blocks);
  for (std::span<char> block = read_block(input, pipeline.blocks, &waiting); !block.empty();
       now = 1 - now) {
    Round<Pass>& round = rounds[now];
    Round<Pass>& before = rounds[1 - now];
    if (block.size() >= pipeline.blocks.sizes.split_from && !input.may_wait &&
        pass.ready_to_split() && workers_ready(pipeline.workers)) {
      cut_block(round, block, workers_count(pipeline.workers), pass);
    }
    if (round.count < 2) {
      round.count = 0;
      block = interpret_alone(block, before, input, pipeline, waiting, pass);
    } else {
      block = interpret_split(round, before, input, pipeline, pass);
    }
    pass.round_done();
  }
  write_round(rounds[1 - now], pass);
}
