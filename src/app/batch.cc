#include "app/batch.h"

#include <cctype>
#include <new>

#include "app/arguments.h"
#include "app/song_run.h"
#include "library/errors.h"
#include "library/helpers.h"
#include "platform/platform.h"

namespace app {
namespace {

constexpr std::string_view config_marker = "config in";

void printBanner(library::Log& log) {
  log.line(program_title);
  log.line("instrumental songs drawn from ranges, composed and rendered");
  log.line("every song can be made again from its echo file");
  log.line("----------");
}

}  // namespace

std::string noConfigFolderLine(const std::string& base_dir) {
  const std::string folder = base_dir == "." ? "the current folder" : "\"" + base_dir + "\"";
  return "no \"config in\" folder in " + folder +
         ": run cantorix from the folder that holds your \"config in\" folders, or name that folder with --dir DIR";
}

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

void runDir(const std::string& base_dir, const std::string& dir_name, const BatchContext& batch) {
  const std::string suffix = directorySuffix(dir_name);
  const std::string echo_dir = platform::join(base_dir, "config out" + suffix);
  const std::string audio_dir = platform::join(base_dir, "audio" + suffix);
  const std::string input_dir = platform::join(base_dir, dir_name);
  const std::vector<std::string> entries = platform::listDirectory(input_dir);

  batch.log.line("opening config directory: config in" + suffix);
  if (!platform::exists(echo_dir)) platform::makeDirectory(echo_dir);
  if (!platform::exists(audio_dir)) platform::makeDirectory(audio_dir);

  for (const std::string& file : entries) {
    if (!isConfigFileName(file)) continue;
    SongPaths paths;
    paths.song_name = songName(file);
    paths.config_path = platform::join(input_dir, file);
    paths.echo_path = platform::join(echo_dir, file);
    paths.raw_paths = {platform::join(audio_dir, paths.song_name + ".raw"),
                       platform::join(audio_dir, paths.song_name + "2.raw")};
    paths.audio_dir = audio_dir;
    paths.shown_path = dir_name + platform::separator + file;
    batch.log.line("reading config file: " + file);
    runFile(paths, batch);
  }
}

int runBatch(const std::string& argv0, std::ostream& out, std::ostream& err) {
  library::Log log(out);
  auto fatal = [&](const std::string& printed) {
    out.flush();
    err << "Fatal error: exception " << printed << '\n';
    err.flush();
    return 2;
  };
  try {
    printBanner(log);
    const std::string base_dir = platform::programDirectory(argv0);
    const std::vector<std::string> entries = platform::listDirectory(base_dir);
    library::Random rng;
    RunSummary summary;
    const BatchContext batch{platform::join(base_dir, "sox"), rng, log, err, summary};
    bool found = false;
    for (const std::string& entry : entries) {
      if (library::find_from(0, entry, config_marker) == -1) continue;
      found = true;
      if (!platform::isDirectory(platform::join(base_dir, entry))) {
        err << "skipping \"" << entry << "\": not a directory\n";
        continue;
      }
      runDir(base_dir, entry, batch);
    }
    if (!found) err << noConfigFolderLine(base_dir) << '\n';
    summary.print(err);
    return 0;
  } catch (const library::ProgramError& e) {
    return fatal(e.printed());
  } catch (const std::bad_alloc&) {
    return fatal("Out_of_memory");
  } catch (const std::exception& e) {
    return fatal("Failure(" + library::quoted(e.what()) + ")");
  }
}

}  // namespace app
