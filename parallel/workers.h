// A few threads that do the parts of one job side by side: the passes over a large listing
// split each block of it into parts. The thread that starts a job goes on with its own work
// and, when it waits for the job, does parts of it too, so that with no threads at all every
// part is still done, by the waiting thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct Workers {
  Workers() = default;
  Workers(const Workers&) = delete;
  ~Workers();

  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable job_started, part_done;
  std::function<void(std::size_t)> part;
  std::size_t parts = 0, next_part = 0, parts_done = 0;
  std::uint64_t job = 0;
  bool stopping = false;
  // The first exception of a part of the job (out of memory, say), for the waiting thread to
  // throw; the parts not yet begun are then left undone.
  std::exception_ptr failure;
  // Threads to start when first needed: a run over small listings starts none.
  std::size_t wanted = 0;
  bool started = false;
};

// How many threads to start beside the main one: one fewer than the CPUs the process may run
// on, at most `most`; none on a single CPU.
std::size_t workers_for_this_machine(std::size_t most);

void workers_start(Workers& workers, std::size_t threads);

// Starts the threads wanted if that has not been done yet; false when there are none.
bool workers_ready(Workers& workers);

// Starts a job of `parts` parts: part(i) is called once for each i below `parts`, on any
// thread. Returns at once; the previous job must have been waited for.
void workers_run(Workers& workers, std::size_t parts, std::function<void(std::size_t)> part);

// Does parts of the job that no thread has taken yet, then waits until all are done. Throws
// the first exception that a part threw.
void workers_wait(Workers& workers);

// The same for a caller that is failing itself and must not leave the job running on what it
// is about to free: waits, and forgets a part's exception.
void workers_wait_quietly(Workers& workers) noexcept;

// The threads of the pool, not counting the caller.
inline std::size_t workers_count(const Workers& workers) {
  return workers.threads.size();
}
