// The process around the run, set up before anything else: the standard descriptors, the
// signals that would end the run unreported, and memory that stays close to what is used.
#pragma once

#include <cstddef>

// Opens every standard descriptor that is closed (0, 1 or 2) on /dev/null, so that a file the
// run opens never takes its number and no message can land in a load file. Ignores SIGPIPE
// and SIGXFSZ: a write to a pipe whose reader has gone, or past the file size limit, fails
// with EPIPE or EFBIG and is reported like a full disk. Bounds malloc's arenas and the
// stacks of the threads started from now on. Sets aside a reserve that release_memory_reserve
// gives back, so that an out-of-memory failure can still be reported.
void prepare_process();

// Gives the reserve back to the system; does nothing the second time.
void release_memory_reserve();

// The stack of every thread started after prepare_process: the workers keep nothing large on
// their stacks, and each thread's default (the stack limit, often 8 MiB) is address space that
// a limit on virtual memory counts.
inline constexpr std::size_t thread_stack_size = 1024 * 1024;
