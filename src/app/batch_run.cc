#include "app/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/song_run.h"
#include "library/log.h"
#include "platform/platform.h"

namespace app {
namespace {

constexpr auto signal_poll = std::chrono::milliseconds(100);  // how soon a waiting printer notices a signal

void throwIfStopped() {
  if (const int signal = platform::stopSignal()) throw Interrupted(signal);
}

// The watch of one song: progress to the display, and a safe point that
// throws once the batch must stop.
SongWatch watchFor(int song, ProgressDisplay* display, const std::function<void()>& checkpoint) {
  SongWatch watch;
  watch.checkpoint = checkpoint;
  if (display) {
    watch.cycle_done = [display, song](int cycle, int cycles, int notes) {
      display->cycleDone(song, cycle, cycles, notes);
    };
    watch.notes_mixed = [display, song](std::size_t mixed, std::size_t total) {
      display->notesMixed(song, mixed, total);
    };
  }
  return watch;
}

// One song at a time on this thread, its log written as it goes.
void runInOrder(const BatchPlan& plan, const std::vector<char>& chosen, const RunTools& tools) {
  library::Log log(tools.out);
  library::Random rng;  // a chain that is left out always ends where a seeded song begins
  for (const BatchStep& step : plan.steps) {
    switch (step.kind) {
      case BatchStep::Kind::log_line:
        log.line(step.text);
        break;
      case BatchStep::Kind::error_line:
        tools.err << step.text << '\n';
        tools.err.flush();
        break;
      case BatchStep::Kind::failure:
        std::rethrow_exception(step.failure);
      case BatchStep::Kind::song: {
        if (!chosen[static_cast<size_t>(step.song)]) break;
        throwIfStopped();
        const PlannedSong& song = plan.songs[static_cast<size_t>(step.song)];
        log.line("reading config file: " + song.file_name);
        if (tools.display) tools.display->songStarted(step.song, song.paths.song_name);
        const SongWatch watch = watchFor(step.song, tools.display, throwIfStopped);
        const BatchContext batch{tools.converter_dir, rng, log, tools.err, &tools.summary, step.song, &tools.budget, &watch};
        bool finished = false;
        try {
          runFile(song.paths, batch);
          finished = true;
        } catch (...) {
          if (tools.display) tools.display->songEnded(step.song, false);
          throw;
        }
        if (tools.display) tools.display->songEnded(step.song, finished);
        break;
      }
    }
  }
}

// What one song left for the printer.
struct SongSlot {
  enum class State { waiting, done, failed, stopped };
  State state = State::waiting;
  std::string out, err;
  std::exception_ptr failure;
};

// Several chains at once. Worker threads take the chains in order; the
// calling thread prints each song's log when its turn in the listing comes.
class ParallelRun {
 public:
  ParallelRun(const BatchPlan& plan, const std::vector<int>& chains, const RunTools& tools)
      : plan_(plan), chains_(chains), tools_(tools), slots_(plan.songs.size()) {}

  void run(int jobs, const std::vector<char>& chosen) {
    std::vector<std::thread> workers;
    const int threads = std::min<int>(jobs, static_cast<int>(chains_.size()));
    workers_ = threads;
    helpers_ = tools_.budget_helpers;
    for (int t = 0; t < threads; ++t) workers.emplace_back([this] { work(); });
    std::exception_ptr ending;
    try {
      print(chosen);
    } catch (...) {
      ending = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;  // no song starts any more
    }
    for (std::thread& worker : workers) worker.join();
    if (ending) std::rethrow_exception(ending);
  }

 private:
  void work() {
    while (true) {
      size_t chain = 0;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || next_chain_ >= chains_.size()) {
          retire();
          return;
        }
        chain = next_chain_++;
      }
      library::Random rng;  // every chain but the batch's first begins with a seeded song
      for (const int song : plan_.chains[static_cast<size_t>(chains_[chain])])
        if (!runSong(song, rng)) break;
    }
  }

  // A worker with no chain left hands its thread to the songs still
  // rendering, as long as workers and helpers stay within the render
  // threads. Called with the lock held.
  void retire() {
    --workers_;
    if (workers_ + helpers_ + 1 <= tools_.render_threads) {
      ++helpers_;
      tools_.budget.giveBack(1);
    }
  }

  // Makes one song into its slot; false when its chain must not go on.
  bool runSong(int index, library::Random& rng) {
    SongSlot& slot = slots_[static_cast<size_t>(index)];
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // After a failure, only the songs listed before it are still made,
      // as they would be one at a time.
      if (closed_ || platform::stopSignal() != 0 || index > first_failed_) {
        slot.state = SongSlot::State::stopped;
        changed_.notify_all();
        return false;
      }
      started_[static_cast<size_t>(index)] = true;
    }
    const PlannedSong& song = plan_.songs[static_cast<size_t>(index)];
    std::ostringstream out, err;
    library::Log log(out);
    log.line("reading config file: " + song.file_name);
    if (tools_.display) tools_.display->songStarted(index, song.paths.song_name);
    const SongWatch watch = watchFor(index, tools_.display, [this, index] {
      throwIfStopped();
      if (index > first_failed_.load()) throw Interrupted(0);
    });
    const BatchContext batch{tools_.converter_dir, rng, log, err, &tools_.summary, index, &tools_.budget, &watch};
    SongSlot::State state = SongSlot::State::done;
    std::exception_ptr failure;
    try {
      runFile(song.paths, batch);
    } catch (const Interrupted&) {
      state = SongSlot::State::stopped;
    } catch (...) {
      state = SongSlot::State::failed;
      failure = std::current_exception();
    }
    if (tools_.display) tools_.display->songEnded(index, state == SongSlot::State::done);
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.out = out.str();
    slot.err = err.str();
    slot.failure = failure;
    slot.state = state;
    if (state == SongSlot::State::failed) first_failed_ = std::min(first_failed_.load(), index);
    changed_.notify_all();
    return state == SongSlot::State::done;
  }

  void printSlot(const SongSlot& slot) {
    tools_.out << slot.out;
    tools_.out.flush();
    if (!slot.err.empty()) {
      tools_.err << slot.err;
      tools_.err.flush();
    }
  }

  // The steps in listing order; each song once its slot is filled.
  void print(const std::vector<char>& chosen) {
    library::Log log(tools_.out);
    for (const BatchStep& step : plan_.steps) {
      if (step.kind == BatchStep::Kind::log_line) log.line(step.text);
      if (step.kind == BatchStep::Kind::error_line) {
        tools_.err << step.text << '\n';
        tools_.err.flush();
      }
      if (step.kind == BatchStep::Kind::failure) std::rethrow_exception(step.failure);
      if (step.kind != BatchStep::Kind::song || !chosen[static_cast<size_t>(step.song)]) continue;
      SongSlot& slot = slots_[static_cast<size_t>(step.song)];
      std::unique_lock<std::mutex> lock(mutex_);
      while (slot.state == SongSlot::State::waiting) {
        if (platform::stopSignal() != 0) {
          lock.unlock();
          finishAfterSignal(step.song);
        }
        changed_.wait_for(lock, signal_poll);
      }
      lock.unlock();
      if (slot.state == SongSlot::State::stopped) finishAfterSignal(step.song);
      printSlot(slot);
      if (slot.state == SongSlot::State::failed) std::rethrow_exception(slot.failure);
    }
  }

  // Waits for the songs in progress to stop, prints the logs of the songs
  // that were finished from `from_song` on, and ends the run.
  [[noreturn]] void finishAfterSignal(int from_song) {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    const auto settled = [this] {
      return std::none_of(slots_.begin(), slots_.end(), [this](const SongSlot& s) { return running(s); });
    };
    changed_.wait(lock, settled);
    lock.unlock();
    for (size_t s = static_cast<size_t>(from_song); s < slots_.size(); ++s)
      if (slots_[s].state == SongSlot::State::done) printSlot(slots_[s]);
    throw Interrupted(platform::stopSignal());
  }

  // A song a worker has begun and not yet settled.
  bool running(const SongSlot& slot) const {
    const auto index = static_cast<size_t>(&slot - slots_.data());
    return slot.state == SongSlot::State::waiting && started_[index].load();
  }

  const BatchPlan& plan_;
  const std::vector<int>& chains_;
  const RunTools& tools_;
  std::vector<SongSlot> slots_;
  std::vector<std::atomic<bool>> started_ = std::vector<std::atomic<bool>>(plan_.songs.size());

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_chain_ = 0;
  bool closed_ = false;
  int workers_ = 0;  // workers still taking chains
  int helpers_ = 0;  // render helpers the budget holds in all
  std::atomic<int> first_failed_{std::numeric_limits<int>::max()};
};

}  // namespace

void runPlan(const BatchPlan& plan, const std::vector<int>& chains, int jobs, const RunTools& tools) {
  std::vector<char> chosen(plan.songs.size(), 0);
  for (const int chain : chains)
    for (const int song : plan.chains[static_cast<size_t>(chain)]) chosen[static_cast<size_t>(song)] = 1;
  if (jobs <= 1) {
    runInOrder(plan, chosen, tools);
    return;
  }
  ParallelRun(plan, chains, tools).run(jobs, chosen);
}

}  // namespace app
