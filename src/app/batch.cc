#include "app/batch.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "app/arguments.h"
#include "app/batch_plan.h"
#include "app/batch_run.h"
#include "app/progress.h"
#include "app/render_settings.h"
#include "app/song_run.h"
#include "library/errors.h"
#include "library/helpers.h"
#include "platform/platform.h"

namespace app {
namespace {

constexpr std::string_view config_marker = "config in";
constexpr int sigint_number = 2;  // SIGINT is 2 on every system the program is built for

void printBanner(library::Log& log) {
  log.line(program_title);
  log.line("instrumental songs drawn from ranges, composed and rendered");
  log.line("every song can be made again from its echo file");
  log.line("----------");
}

// The threads one song would render on; songs made at once share them.
int renderThreads() {
  try {
    return renderSettingsFromEnvironment().threads;
  } catch (const library::ProgramError&) {
    // A wrong setting fails at the first song's render, where it always has.
    return platform::coreCount();
  }
}

// Makes the chosen songs, with the progress display on standard error when
// it is a terminal. The display is gone when this returns or throws, so the
// last lines of the program are never drawn over.
void runChosen(const BatchPlan& plan, const std::vector<int>& chains, const BatchOptions& options,
               const std::string& converter_dir, RunSummary& summary, std::ostream& out, std::ostream& err) {
  // Each song renders on its own thread and borrows helpers: the render
  // threads less the threads that make songs.
  const int render_threads = renderThreads();
  const int helpers = std::max(0, render_threads - options.jobs);
  output::RenderThreadBudget budget(helpers);
  size_t songs = 0;
  for (const int chain : chains) songs += plan.chains[static_cast<size_t>(chain)].size();
  if (!platform::isTerminal(platform::StandardStream::error)) {
    runPlan(plan, chains, options.jobs, RunTools{converter_dir, out, err, summary, budget, helpers, render_threads, nullptr});
    return;
  }
  ProgressDisplay display(err, platform::terminalColumns(), static_cast<int>(songs));
  DisplayedStreamBuf out_buf(display, out), err_buf(display, err);
  std::ostream shown_out(&out_buf), shown_err(&err_buf);
  try {
    runPlan(plan, chains, options.jobs, RunTools{converter_dir, shown_out, shown_err, summary, budget, helpers, render_threads, &display});
  } catch (...) {
    shown_out.flush();
    shown_err.flush();
    throw;
  }
  shown_out.flush();
  shown_err.flush();
}

}  // namespace

std::string directorySuffix(const std::string& dir_name) {
  const auto pieces = library::split(config_marker, dir_name);
  return pieces.empty() ? std::string() : pieces.front();
}

std::string songName(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  return dot == std::string::npos ? file_name : file_name.substr(0, dot);
}

bool isConfigFileName(const std::string& file_name) {
  if (file_name.size() < 3) return false;
  std::string tail = file_name.substr(file_name.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "txt";
}

int runBatch(const std::string& argv0, const BatchOptions& options, std::ostream& out, std::ostream& err) {
  library::Log log(out);
  auto fatal = [&](const std::string& printed) {
    out.flush();
    err << "Fatal error: exception " << printed << '\n';
    err.flush();
    return 2;
  };
  try {
    platform::catchStopSignals();
    printBanner(log);
    const std::string base_dir = options.dir.empty() ? platform::programDirectory(argv0) : options.dir;
    const BatchPlan plan = planBatch(base_dir);
    const std::vector<int> chains = chosenChains(plan, options);
    RunSummary summary;
    runChosen(plan, chains, options, platform::join(base_dir, "sox"), summary, out, err);
    summary.print(err);
    return 0;
  } catch (const Interrupted& stop) {
    out.flush();
    err << "stopped by " << (stop.signal() == sigint_number ? "SIGINT" : "SIGTERM")
        << ": the finished songs are kept, the song in progress left no file\n";
    err.flush();
    return platform::stopExitStatus(stop.signal());
  } catch (const library::ProgramError& e) {
    return fatal(e.printed());
  } catch (const std::bad_alloc&) {
    return fatal("Out_of_memory");
  } catch (const std::exception& e) {
    return fatal("Failure(" + library::quoted(e.what()) + ")");
  }
}

}  // namespace app
