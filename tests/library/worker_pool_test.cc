#include "library/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace library {
namespace {

TEST(WorkerPoolTest, EveryJobRunsOnceOnAThreadOfThePool) {
  for (const int helpers : {0, 1, 3}) {
    WorkerPool pool(helpers);
    EXPECT_EQ(pool.threads(), helpers + 1);
    // Fewer jobs than threads, as many, and many more; rounds one after the other.
    for (const int jobs : {1, 2, 4, 37, 0}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(jobs));
      std::vector<int> worker_of(static_cast<size_t>(jobs), -1);
      pool.run(jobs, [&](int job, int worker) {
        runs[static_cast<size_t>(job)].fetch_add(1);
        worker_of[static_cast<size_t>(job)] = worker;
      });
      for (int k = 0; k < jobs; ++k) {
        EXPECT_EQ(runs[static_cast<size_t>(k)].load(), 1) << helpers << " helpers, job " << k << " of " << jobs;
        EXPECT_GE(worker_of[static_cast<size_t>(k)], 0);
        EXPECT_LE(worker_of[static_cast<size_t>(k)], helpers);
      }
    }
  }
}

TEST(WorkerPoolTest, WithoutHelpersTheCallerRunsTheJobsInOrder) {
  WorkerPool pool(0);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> order;
  pool.run(5, [&](int job, int worker) {
    EXPECT_EQ(worker, 0);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(job);
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkerPoolTest, HelpersShareARoundThatWaitsForThem) {
  // Job 0 holds the round until another thread has taken a job: with one
  // helper, that can only be the helper, so the round ends with both used.
  WorkerPool pool(1);
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> started{0};
    std::atomic<bool> helper_ran{false};
    pool.run(2, [&](int job, int worker) {
      started.fetch_add(1);
      if (worker == 1) helper_ran = true;
      if (job == 0)
        while (started.load() < 2) std::this_thread::yield();
    });
    EXPECT_TRUE(helper_ran.load()) << "round " << round;
  }
}

TEST(WorkerPoolTest, ExceptionOfTheLowestFailingJobIsRethrownAfterEveryJobRan) {
  for (const int helpers : {0, 1, 3}) {
    WorkerPool pool(helpers);
    std::atomic<int> ran{0};
    try {
      pool.run(20, [&](int job, int) {
        ran.fetch_add(1);
        if (job == 7 || job == 3 || job == 15) throw std::runtime_error("job " + std::to_string(job));
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "job 3") << helpers << " helpers";
    }
    EXPECT_EQ(ran.load(), 20);
    // The pool goes on after a failed round.
    std::atomic<int> after{0};
    pool.run(3, [&](int, int) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 3);
  }
}

}  // namespace
}  // namespace library
