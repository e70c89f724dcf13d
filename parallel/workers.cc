// The worker threads and the jobs they share.
#include "parallel/workers.h"

#include <sched.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace {

// Takes the next part of the job, if one is left; called with the mutex held.
bool take_part(Workers& workers, std::size_t& part) {
  if (workers.next_part >= workers.parts) {
    return false;
  }
  part = workers.next_part++;
  return true;
}

// Entered and left with the mutex held; it is released only around the call, so that parts can run
// side by side.
void do_part(Workers& workers, std::unique_lock<std::mutex>& lock, std::size_t part) {
  if (!workers.failure) {
    lock.unlock();
    std::exception_ptr failure;
    try {
      workers.part(part);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !workers.failure) {
      workers.failure = failure;
    }
  }
  // Parts skipped after a failure are counted too; otherwise workers_wait would never see the
  // count reach `parts`.
  if (++workers.parts_done == workers.parts) {
    workers.part_done.notify_all();
  }
}

void work(Workers& workers) {
  std::unique_lock lock(workers.mutex);
  std::uint64_t seen = 0;
  while (true) {
    // Comparing job numbers, not relying on the notification, lets a thread that was busy or not
    // yet running when it was sent still join: a new thread has seen 0, so job 1 gets it going at
    // once.
    workers.job_started.wait(lock, [&] { return workers.stopping || workers.job != seen; });
    if (workers.stopping) {
      return;
    }
    seen = workers.job;
    std::size_t part;
    while (take_part(workers, part)) {
      do_part(workers, lock, part);
    }
  }
}

}  // namespace

Workers::~Workers() {
  {
    // Without the mutex, a thread could test `stopping`, miss the notification and then sleep, and
    // join would hang.
    std::lock_guard lock(mutex);
    stopping = true;
  }
  job_started.notify_all();
  for (std::thread& thread : threads) {
    thread.join();
  }
}

std::size_t workers_for_this_machine(std::size_t most) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  std::size_t count = 1;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    count = static_cast<std::size_t>(CPU_COUNT(&cpus));
  }
  // With 4 CPUs and `most` 7 this gives 3; if the query failed, count is still 1 and the result is
  // 0.
  return std::min(most, count > 1 ? count - 1 : 0);
}

void workers_start(Workers& workers, std::size_t threads) {
  // A thread that cannot be started leaves its share to the others and to the caller.
  try {
    for (std::size_t i = 0; i < threads; ++i) {
      workers.threads.emplace_back(work, std::ref(workers));
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

bool workers_ready(Workers& workers) {
  if (!workers.started) {
    workers.started = true;
    workers_start(workers, workers.wanted);
  }
  return !workers.threads.empty();
}

void workers_run(Workers& workers, std::size_t parts, std::function<void(std::size_t)> part) {
  {
    std::lock_guard lock(workers.mutex);
    // do_part calls this function without the mutex, so it may be replaced only while no part is
    // running.
    workers.part = std::move(part);
    workers.parts = parts;
    workers.next_part = 0;
    workers.parts_done = 0;
    ++workers.job;
  }
  workers.job_started.notify_all();
}

void workers_wait(Workers& workers) {
  std::unique_lock lock(workers.mutex);
  std::size_t part;
  while (take_part(workers, part)) {
    do_part(workers, lock, part);
  }
  // No part left to take does not mean all are finished: other threads may still be running
  // theirs. A job of 0 parts passes at once.
  workers.part_done.wait(lock, [&] { return workers.parts_done == workers.parts; });
  if (workers.failure) {
    // Clearing the failure lets the next job run, since do_part skips parts while one is set.
    std::rethrow_exception(std::exchange(workers.failure, nullptr));
  }
}

void workers_wait_quietly(Workers& workers) noexcept {
  try {
    workers_wait(workers);
  } catch (...) {
  }
}
