#include "library/worker_pool.h"

#include <chrono>

namespace library {
namespace {

// How long a thread watches for what it waits for before it sleeps.
constexpr std::chrono::microseconds watch_time{100};

// True once `done` holds, watched for watch_time at most. Between looks the
// thread yields, so that on a busy machine a watching thread does not keep
// the one it waits for (or anyone else) from a core.
template <class Done>
bool watchFor(Done done) {
  const auto until = std::chrono::steady_clock::now() + watch_time;
  do {
    if (done()) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return done();
}

}  // namespace

WorkerPool::WorkerPool(int helpers) {
  for (int worker = 1; worker <= helpers; ++worker)
    helpers_.emplace_back([this, worker] { helperLoop(worker); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void WorkerPool::run(int jobs, const Work& work) {
  if (jobs <= 0) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    jobs_ = jobs;
    next_job_.store(0);
    error_ = nullptr;
    busy_helpers_.store(static_cast<int>(helpers_.size()));
    round_.fetch_add(1);
  }
  wake_.notify_all();
  takeJobs(0);
  watchFor([this] { return busy_helpers_.load() == 0; });
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_helpers_.load() == 0; });
    work_ = nullptr;
    error = error_;
  }
  if (error) std::rethrow_exception(error);
}

void WorkerPool::helperLoop(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    watchFor([&] { return round_.load() != seen; });
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || round_.load() != seen; });
      if (stopping_) return;
      seen = round_.load();
    }
    takeJobs(worker);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (busy_helpers_.fetch_sub(1) == 1) done_.notify_one();
    }
  }
}

void WorkerPool::takeJobs(int worker) {
  // work_ and jobs_ were set under the lock before this round was announced
  // and stay as they are until every helper has left it.
  for (;;) {
    const int job = next_job_.fetch_add(1);
    if (job >= jobs_) return;
    try {
      (*work_)(job, worker);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!error_ || job < error_job_) {
        error_ = std::current_exception();
        error_job_ = job;
      }
    }
  }
}

}  // namespace library
