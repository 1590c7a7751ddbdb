#include "library/worker_pool.h"

namespace library {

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
    busy_helpers_ = static_cast<int>(helpers_.size());
    ++round_;
  }
  wake_.notify_all();
  takeJobs(0);
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_helpers_ == 0; });
    work_ = nullptr;
    error = error_;
  }
  if (error) std::rethrow_exception(error);
}

void WorkerPool::helperLoop(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
    }
    takeJobs(worker);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_helpers_ == 0) done_.notify_one();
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
