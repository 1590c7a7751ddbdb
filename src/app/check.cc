/*
 * Checks configurations without making their songs. checkConfigurations walks every entry of the
 * base folder whose name contains "config in" and hands each configuration file's text to
 * checkConfigText. That reads the text, draws the song's set-up and reads its output settings with
 * a generator of its own and a log whose lines are kept and never printed. What it finds comes
 * back as at most one error and a list of warnings, which printProblem prints under the file's
 * shown path, and any error makes the status 2.
 */
#include "app/check.h"

#include <sstream>

#include "app/batch.h"
#include "app/batch_plan.h"
#include "config/config.h"
#include "library/errors.h"
#include "library/helpers.h"
#include "library/log.h"
#include "library/random.h"
#include "platform/platform.h"
#include "song/draw_output.h"
#include "song/draw_song.h"
#include "song/extra_outputs.h"

namespace app {
namespace {

constexpr std::string_view config_marker = "config in";
constexpr int error_status = 2;

void printProblem(std::ostream& report, const std::string& shown_path, const config::Problem& problem,
                  const char* kind) {
  report << shown_path;
  // A line of 0 means no line is at fault, giving "config in/a.txt: error: ..." rather than
  // "config in/a.txt:12: error: ...".
  if (problem.line > 0) report << ':' << problem.line;
  report << ": " << kind << ": " << problem.message << '\n';
}

}  // namespace

ConfigCheck checkConfigText(std::string_view text) {
  ConfigCheck check;
  // A generator of the check's own: its draws stand for any song of the file.
  // A "random seed; random" line needs no entropy for that.
  library::Random rng;
  std::optional<config::ConfigTable> table;
  try {
    table = config::readConfig(
        text, [](std::string_view) {}, rng, [] { return std::vector<std::int64_t>{}; });
  } catch (const library::ProgramError& e) {
    // Reading failed before any table existed, so the failure is described against an empty one.
    check.error = config::describeFailure(e, config::ConfigTable());
    return check;
  }
  std::ostringstream drawn;  // the draw lines a song would print; the check keeps quiet
  library::Log log(drawn);
  config::Config config(std::move(*table), rng, log);
  try {
    const song::Song song = song::drawSong(config);
    song::readOutputSettings(config);
    // The output set-up is drawn for the instrument count of the song just drawn, so it must come
    // after drawSong.
    song::drawOutputSetup(config, static_cast<int>(song.instruments.size()));
    song::readExtraOutputs(config);
  } catch (const library::ProgramError& e) {
    check.error = config::describeFailure(e, config.table());
    // The set-up stopped early, so only lines close to a key it did read
    // are surely misspelled; the error itself may already name one of them.
    for (config::Problem& warning : config::unreadLines(config.table(), true))
      if (warning.line != check.error->line) check.warnings.push_back(std::move(warning));
    return check;
  } catch (const std::exception& e) {
    // Other exceptions carry no line, and 0 makes printProblem leave the line number out.
    check.error = config::Problem{0, e.what()};
    return check;
  }
  // After a whole set-up, every unread line is reported, not only the clear misspellings.
  check.warnings = config::unreadLines(config.table());
  return check;
}

int checkConfigurations(const std::string& base_dir, std::ostream& report) {
  int status = 0;
  bool found = false;
  for (const std::string& entry : platform::listDirectory(base_dir)) {
    if (library::find_from(0, entry, config_marker) == -1) continue;
    found = true;
    const std::string input_dir = platform::join(base_dir, entry);
    // The entry still counts as found, so the no-folder line is not printed because of it.
    if (!platform::isDirectory(input_dir)) {
      report << "skipping \"" << entry << "\": not a directory\n";
      continue;
    }
    for (const std::string& file : platform::listDirectory(input_dir)) {
      if (!isConfigFileName(file)) continue;
      // Shown with the platform's own separator.
      const std::string shown_path = entry + platform::separator + file;
      ConfigCheck check;
      try {
        check = checkConfigText(platform::readFile(platform::join(input_dir, file)));
      } catch (const library::ProgramError& e) {
        // A file that cannot be read becomes an error with no line, and the walk goes on to the
        // next file.
        check.error = config::Problem{0, e.printed()};
      }
      for (const config::Problem& warning : check.warnings) printProblem(report, shown_path, warning, "warning");
      if (check.error) {
        printProblem(report, shown_path, *check.error, "error");
        status = error_status;
      }
    }
  }
  if (!found) report << noConfigFolderLine(base_dir) << '\n';
  report.flush();
  return status;
}

int runCheck(const std::string& base_dir, std::ostream& report) {
  try {
    return checkConfigurations(base_dir, report);
  } catch (const library::ProgramError& e) {
    // A ProgramError from the walk itself, such as a base folder that cannot be listed, ends the
    // whole check here, while problems in single files were already printed above.
    report << "Fatal error: exception " << e.printed() << '\n';
    report.flush();
    return error_status;
  }
}

}  // namespace app
