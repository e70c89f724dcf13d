// The run from its command line to its closing screen.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "driver/exit_status.h"
#include "files/text_blocks.h"

struct Console;

// Opens the file set and runs the column pass and the usage stage, drawing on the console,
// everything up to the closing screen. Returns the exit status; what went wrong is appended
// to `diagnostics` as it goes to standard error.
// How the passes read their listings: in blocks of these sizes, large ones split among this
// many threads beside the main one (by default one fewer than the CPUs, at most 31).
struct PassSettings {
  std::size_t threads = default_threads();
  BlockSizes block_sizes;

  static std::size_t default_threads();
};

int run_until_closing_screen(std::string_view program, std::span<const std::string_view> arguments,
                             Console& console, std::string& diagnostics,
                             const PassSettings& settings = {});

// The whole program: the run, the closing screen, the terminal and standard error.
int kelvor_main(int argc, char** argv);
