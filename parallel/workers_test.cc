// Tests of the workers: every part once, with and without threads, failures.
#include "parallel/workers.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pool that loses a part or a wake-up hangs: the test ends with a message, not stuck.
struct Watchdog {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread thread;

  explicit Watchdog(std::chrono::seconds limit) {
    thread = std::thread([this, limit] {
      std::unique_lock lock(mutex);
      if (!done.wait_for(lock, limit, [this] { return finished; })) {
        std::fprintf(stderr, "the pool hung: %s\n",
                     testing::UnitTest::GetInstance()->current_test_info()->name());
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    done.notify_all();
    thread.join();
  }
};

class WorkersTest : public testing::Test {
  Watchdog watchdog{std::chrono::seconds(20)};
};

// How many times each part of a job ran.
struct PartCounts {
  std::unique_ptr<std::atomic<int>[]> counts;
  std::size_t parts;

  explicit PartCounts(std::size_t parts)
      : counts(std::make_unique<std::atomic<int>[]>(parts + 1)), parts(parts) {}
  // The index of the first part that did not run exactly once, or "none".
  std::string first_wrong() const {
    for (std::size_t i = 0; i < parts; ++i) {
      if (counts[i].load() != 1) {
        return "part " + std::to_string(i) + " ran " + std::to_string(counts[i].load()) + " times";
      }
    }
    return counts[parts].load() == 0 ? "none" : "a part beyond the job ran";
  }
};

void run_job(Workers& workers, PartCounts& counts) {
  workers_run(workers, counts.parts,
              [&counts](std::size_t i) { counts.counts[std::min(i, counts.parts)].fetch_add(1); });
  workers_wait(workers);
}

TEST_F(WorkersTest, EveryPartRunsOnce) {
  for (std::size_t threads : {0, 1, 3, 8}) {
    Workers workers;
    workers_start(workers, threads);
    ASSERT_EQ(workers_count(workers), threads);
    // Many jobs in a row on one pool, of every size, each checked as soon as it is waited for.
    for (int round = 0; round < 20; ++round) {
      for (std::size_t parts : {0, 1, 2, 100, 1000}) {
        PartCounts counts(parts);
        run_job(workers, counts);
        ASSERT_EQ(counts.first_wrong(), "none")
            << threads << " threads, " << parts << " parts, round " << round;
      }
    }
  }
}

TEST_F(WorkersTest, EachJobRunsItsOwnParts) {
  Workers workers;
  workers_start(workers, 3);
  std::vector<std::atomic<int>> sums(16);
  for (int job = 1; job <= 200; ++job) {
    workers_run(workers, sums.size(), [&sums, job](std::size_t i) { sums[i].fetch_add(job); });
    workers_wait(workers);
  }
  for (std::size_t i = 0; i < sums.size(); ++i) {
    EXPECT_EQ(sums[i].load(), 200 * 201 / 2) << "part " << i;
  }
}

TEST_F(WorkersTest, WithoutThreadsTheWaitingCallerDoesEveryPart) {
  Workers workers;
  std::vector<std::thread::id> ran_on(50);
  std::atomic<int> done = 0;
  workers_run(workers, ran_on.size(), [&](std::size_t i) {
    ran_on[i] = std::this_thread::get_id();
    done.fetch_add(1);
  });
  EXPECT_EQ(done.load(), 0) << "workers_run returns at once";
  workers_wait(workers);
  EXPECT_EQ(done.load(), 50);
  for (std::size_t i = 0; i < ran_on.size(); ++i) {
    EXPECT_EQ(ran_on[i], std::this_thread::get_id()) << "part " << i;
  }
}

// Four parts that each wait for all four to have started: they finish only when three
// threads and the waiting caller do them side by side. A pool that did them one at a time
// would leave each waiting until the deadline.
TEST_F(WorkersTest, ThreadsAndCallerWorkSideBySide) {
  Workers workers;
  workers_start(workers, 3);
  std::atomic<int> started = 0, met = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  workers_run(workers, 4, [&](std::size_t) {
    started.fetch_add(1);
    while (started.load() < 4 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    if (started.load() == 4) {
      met.fetch_add(1);
    }
  });
  workers_wait(workers);
  EXPECT_EQ(met.load(), 4);
}

TEST_F(WorkersTest, ReadyStartsTheThreadsWantedOnce) {
  struct Case {
    std::size_t wanted;
    bool ready;
  };
  const Case cases[] = {{0, false}, {1, true}, {3, true}};
  for (const Case& c : cases) {
    Workers workers;
    workers.wanted = c.wanted;
    EXPECT_EQ(workers_count(workers), 0u) << "no thread before one is needed";
    EXPECT_EQ(workers_ready(workers), c.ready) << c.wanted;
    EXPECT_EQ(workers_ready(workers), c.ready) << c.wanted;
    EXPECT_EQ(workers_count(workers), c.wanted);
    PartCounts counts(100);
    run_job(workers, counts);
    EXPECT_EQ(counts.first_wrong(), "none") << c.wanted;
  }
}

TEST_F(WorkersTest, DestroyedWithoutAndAfterJobs) {
  for (std::size_t threads : {0, 1, 8}) {
    auto started = std::chrono::steady_clock::now();
    {
      Workers idle;
      workers_start(idle, threads);
    }
    {
      Workers used;
      workers_start(used, threads);
      PartCounts counts(10);
      run_job(used, counts);
      run_job(used, counts);
    }
    {
      Workers waited_for_nothing;
      workers_start(waited_for_nothing, threads);
      workers_wait(waited_for_nothing);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

// Runs `check` with the calling thread allowed on the first `cpus` CPUs it may use now.
template <typename Check>
void on_cpus(std::size_t cpus, Check check) {
  cpu_set_t allowed, fewer;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  CPU_ZERO(&fewer);
  std::size_t taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &fewer);
      ++taken;
    }
  }
  if (taken < cpus) {
    GTEST_SKIP() << "fewer than " << cpus << " CPUs";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
  check();
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

TEST_F(WorkersTest, ThreadsForThisMachine) {
  std::size_t cpus = std::max(std::thread::hardware_concurrency(), 1u);
  EXPECT_EQ(workers_for_this_machine(0), 0u);
  for (std::size_t most : {1, 2, 7, 1000}) {
    EXPECT_LE(workers_for_this_machine(most), most);
    EXPECT_LT(workers_for_this_machine(most), cpus) << "one CPU is left for the main thread";
  }
  on_cpus(1, [] { EXPECT_EQ(workers_for_this_machine(7), 0u) << "none on a single CPU"; });
  on_cpus(3, [] {
    EXPECT_EQ(workers_for_this_machine(7), 2u);
    EXPECT_EQ(workers_for_this_machine(1), 1u);
  });
}

}  // namespace

namespace {

// A part that runs out of memory, on whichever thread, fails the job for the thread that
// waits for it, and the pool goes on to the next job.
TEST_F(WorkersTest, FailureOfAPartIsThrownByTheWait) {
  for (std::size_t threads : {0, 1, 4}) {
    SCOPED_TRACE(threads);
    Workers workers;
    workers_start(workers, threads);
    for (std::size_t failing : {0, 5, 63}) {
      std::atomic<int> done{0};
      workers_run(workers, 64, [&](std::size_t part) {
        if (part == failing) {
          throw std::bad_alloc();
        }
        ++done;
      });
      EXPECT_THROW(workers_wait(workers), std::bad_alloc);
      EXPECT_LE(done.load(), 63);
    }
    std::atomic<int> done{0};
    workers_run(workers, 64, [&](std::size_t) { ++done; });
    workers_wait(workers);
    EXPECT_EQ(done.load(), 64);
  }
}

// A caller that fails while the job runs waits for it before it frees what the parts use.
TEST_F(WorkersTest, QuietWaitForgetsTheFailure) {
  Workers workers;
  workers_start(workers, 2);
  workers_run(workers, 8, [&](std::size_t part) {
    if (part == 3) {
      throw std::bad_alloc();
    }
  });
  workers_wait_quietly(workers);
  workers_run(workers, 8, [](std::size_t) {});
  EXPECT_NO_THROW(workers_wait(workers));
}

}  // namespace
