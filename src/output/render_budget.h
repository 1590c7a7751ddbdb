// The render helper threads shared by songs made at the same time. A song's
// render runs on its own thread and borrows what helpers are free, so the
// threads of all songs together never exceed the batch's budget, however
// many songs render at once. Which notes a thread renders does not change a
// single sample, so a song may get any number of helpers.
#pragma once

#include <algorithm>
#include <mutex>

namespace output {

class RenderThreadBudget {
 public:
  explicit RenderThreadBudget(int helpers) : free_(std::max(0, helpers)) {}

  // Takes up to `wanted` helpers, as many as are free now; never waits.
  int borrow(int wanted) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const int granted = std::clamp(wanted, 0, free_);
    free_ -= granted;
    return granted;
  }
  void giveBack(int count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_ += count;
  }

 private:
  std::mutex mutex_;
  int free_;  // helpers not borrowed now
};

// Helpers borrowed from a budget (when there is one) for as long as this
// lives: up to threads - 1 of them, or exactly that many without a budget.
class BorrowedHelpers {
 public:
  BorrowedHelpers(RenderThreadBudget* budget, int threads)
      : budget_(budget), count_(budget ? budget->borrow(threads - 1) : std::max(0, threads - 1)) {}
  ~BorrowedHelpers() {
    if (budget_) budget_->giveBack(count_);
  }
  BorrowedHelpers(const BorrowedHelpers&) = delete;
  BorrowedHelpers& operator=(const BorrowedHelpers&) = delete;

  int count() const { return count_; }

 private:
  RenderThreadBudget* budget_;
  int count_;
};

}  // namespace output
