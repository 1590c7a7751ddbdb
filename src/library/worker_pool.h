// A few threads kept alive to share short rounds of independent jobs with
// the thread that starts each round. Which thread runs a job is left to
// chance; callers keep results apart by job index, so it changes nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace library {

class WorkerPool {
 public:
  // A work function: the job's index and the number of the thread running
  // it, 0 for the thread that called run, 1 .. helpers for the helpers.
  using Work = std::function<void(int job, int worker)>;

  // Starts `helpers` threads (none for 0 or fewer); they wait for rounds.
  explicit WorkerPool(int helpers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads that take part in a round: the helpers and the caller.
  int threads() const { return static_cast<int>(helpers_.size()) + 1; }

  // Runs work(job, worker) once for every job 0 .. jobs - 1, on the calling
  // thread and the helpers, and returns when all are done. When jobs throw,
  // every job still runs and the exception of the lowest job is rethrown.
  void run(int jobs, const Work& work);

 private:
  void helperLoop(int worker);
  void takeJobs(int worker);

  std::mutex mutex_;
  std::condition_variable wake_;  // a round has started, or the pool stops
  std::condition_variable done_;  // the last helper has left the round
  const Work* work_ = nullptr;
  int jobs_ = 0;
  std::atomic<int> next_job_{0};
  // Changed under the lock; read without it by a helper watching for the
  // next round and by the caller watching for the helpers to finish, for a
  // moment before each goes to sleep: rounds follow each other within
  // microseconds, and waking a sleeping thread takes longer than that.
  std::atomic<std::uint64_t> round_{0};
  std::atomic<int> busy_helpers_{0};  // helpers not yet done with this round
  bool stopping_ = false;
  std::exception_ptr error_;
  int error_job_ = 0;
  std::vector<std::thread> helpers_;
};

}  // namespace library
