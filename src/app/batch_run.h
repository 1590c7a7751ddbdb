// Making the chosen songs of a planned batch, one at a time or several at
// once, with the log printed in listing order either way.
#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "app/batch_plan.h"
#include "app/progress.h"
#include "output/render_budget.h"

namespace app {

// Thrown at a safe point once SIGINT or SIGTERM has arrived. The song in
// progress removes its partial files on the way out.
class Interrupted : public std::exception {
 public:
  explicit Interrupted(int signal) : signal_(signal) {}
  const char* what() const noexcept override { return "stopped by a signal"; }
  int signal() const { return signal_; }

 private:
  int signal_;
};

struct RunTools {
  std::string converter_dir;
  std::ostream& out;                   // the log
  std::ostream& err;                   // reports that do not end the program
  RunSummary& summary;                 // what needs attention, printed at the end of the run
  output::RenderThreadBudget& budget;  // render helpers shared by all songs
  int budget_helpers = 0;              // the helpers the budget started with
  int render_threads = 1;              // threads that may render at once, songs' own included
  ProgressDisplay* display = nullptr;  // null when standard error is no terminal
};

// Walks the plan's steps in order and makes the songs of `chains` (indices
// into plan.chains), `jobs` songs at a time: each chain in order on one
// thread, different chains at once. Every song's log (and its reports on
// `err`) is printed whole at its place in the listing, so the output is
// that of one song at a time. Throws the failure that ends the batch after
// printing what came before it, or Interrupted after the songs finished so
// far.
void runPlan(const BatchPlan& plan, const std::vector<int>& chains, int jobs, const RunTools& tools);

}  // namespace app
