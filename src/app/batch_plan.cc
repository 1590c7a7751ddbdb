/*
 * Turns the base folder into a plan before any song is made: an ordered list of steps (log lines,
 * error lines, songs and possibly a stored failure) plus the songs grouped into chains. A chain
 * starts at the first song of the batch, at any song whose configuration has a random seed line,
 * and at any song whose configuration cannot be read. Every other song joins the chain before it,
 * even across folders. chosenChains then keeps the chains whose first song hashes to the wanted
 * shard and, with skip-finished, drops the chains whose audio is all up to date. Planning also
 * creates each folder's echo and audio folders.
 */
#include "app/batch_plan.h"

#include <string>

#include "config/config.h"
#include "library/errors.h"
#include "library/helpers.h"
#include "platform/platform.h"

namespace app {
namespace {

constexpr std::string_view config_marker = "config in";
// The 64-bit FNV-1a starting value and multiplier used by shardHash.
constexpr std::uint64_t fnv_offset_basis = 0xcbf29ce484222325;
constexpr std::uint64_t fnv_prime = 0x100000001b3;

// The song's configuration text, or nothing when it cannot be read (the song
// itself then fails at its turn, with the error the batch prints).
std::optional<std::string> configText(const std::string& path) {
  // Only ProgramError becomes nothing; any other exception from the read passes up to planBatch,
  // which stores it as the failure step.
  try {
    return platform::readFile(path);
  } catch (const library::ProgramError&) {
    return std::nullopt;
  }
}

// Lists one configuration folder into the plan: its opening line and its
// songs, after making its output folders.
void planDir(const std::string& base_dir, const std::string& dir_name, BatchPlan& plan, bool& next_starts_chain) {
  const std::string suffix = directorySuffix(dir_name);
  const std::string echo_dir = platform::join(base_dir, "config out" + suffix);
  const std::string audio_dir = platform::join(base_dir, "audio" + suffix);
  const std::string input_dir = platform::join(base_dir, dir_name);
  // Listed before the opening line is pushed, so a folder that cannot be listed adds no opening
  // line. A failure in ensureDirectory comes after that line.
  const std::vector<std::string> entries = platform::listDirectory(input_dir);

  plan.steps.push_back({BatchStep::Kind::log_line, "opening config directory: config in" + suffix, -1, nullptr});
  platform::ensureDirectory(echo_dir);
  platform::ensureDirectory(audio_dir);

  for (const std::string& file : entries) {
    if (!isConfigFileName(file)) continue;
    PlannedSong song;
    song.file_name = file;
    // Joined with '/' on every platform, so shardHash puts the same song in the same part on
    // machines with different separators. shown_path uses the platform's separator.
    song.listed_path = dir_name + "/" + file;
    song.paths.song_name = songName(file);
    song.paths.config_path = platform::join(input_dir, file);
    song.paths.echo_path = platform::join(echo_dir, file);
    song.paths.raw_paths = {platform::join(audio_dir, song.paths.song_name + ".raw"),
                            platform::join(audio_dir, song.paths.song_name + "2.raw")};
    song.paths.audio_dir = audio_dir;
    song.paths.shown_path = dir_name + platform::separator + file;

    const auto text = configText(song.paths.config_path);
    // next_starts_chain is true only for the first song of the whole batch, since planBatch sets
    // it once and this function clears it after every song. An unreadable file starts its own
    // chain because whether it has a seed cannot be known.
    if (next_starts_chain || !text || hasRandomSeedLine(*text)) plan.chains.emplace_back();
    next_starts_chain = false;
    song.chain = static_cast<int>(plan.chains.size()) - 1;
    const int index = static_cast<int>(plan.songs.size());
    // Each new chain gets its song at once, so no chain is empty; chosenChains reads chain.front()
    // relying on that.
    plan.chains.back().push_back(index);
    plan.songs.push_back(std::move(song));
    plan.steps.push_back({BatchStep::Kind::song, {}, index, nullptr});
  }
}

bool newerThan(const std::string& path, std::int64_t time) {
  const auto made = platform::modificationTime(path);
  return made && *made > time;
}

}  // namespace

bool hasRandomSeedLine(std::string_view config_text) {
  size_t begin = 0;
  while (begin < config_text.size()) {
    size_t end = config_text.find('\n', begin);
    if (end == std::string_view::npos) end = config_text.size();
    std::string_view line = config_text.substr(begin, end - begin);
    // A last line with no newline ends at the text's end, and begin then passes the size, which
    // ends the loop.
    begin = end + 1;
    // Strips the carriage return so that files with CRLF line ends match too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The configuration reader's own rule: a line of at least two pieces
    // whose name is "random seed".
    const std::vector<std::string> pieces = library::split("; ", line);
    // A name with nothing after it does not count, nor does a name with other text in front of it.
    if (pieces.size() >= 2 && pieces[0] == "random seed") return true;
  }
  return false;
}

// FNV-1a over the bytes: each byte is xored in, then the hash is multiplied, wrapping modulo 2^64.
// Bytes are widened as unsigned so that values above 127 hash the same on every platform.
std::uint64_t shardHash(std::string_view listed_path) {
  std::uint64_t hash = fnv_offset_basis;
  for (const char c : listed_path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= fnv_prime;
  }
  return hash;
}

std::string noConfigFolderLine(const std::string& base_dir) {
  // Example: "." prints as the current folder, while "songs" prints in quotes.
  const std::string folder = base_dir == "." ? "the current folder" : "\"" + base_dir + "\"";
  return "no \"config in\" folder in " + folder +
         ": run cantorix from the folder that holds your \"config in\" folders, or name that folder with --dir DIR";
}

BatchPlan planBatch(const std::string& base_dir) {
  BatchPlan plan;
  const std::vector<std::string> entries = platform::listDirectory(base_dir);
  bool next_starts_chain = true;
  bool found = false;
  for (const std::string& entry : entries) {
    if (library::find_from(0, entry, config_marker) == -1) continue;
    // Set even for a match that is not a folder, so the no-folder line appears only when no entry
    // matches at all.
    found = true;
    if (!platform::isDirectory(platform::join(base_dir, entry))) {
      plan.steps.push_back({BatchStep::Kind::error_line, "skipping \"" + entry + "\": not a directory", -1, nullptr});
      continue;
    }
    try {
      planDir(base_dir, entry, plan, next_starts_chain);
    } catch (...) {
      plan.steps.push_back({BatchStep::Kind::failure, {}, -1, std::current_exception()});
      // A failing folder stops the planning. Its earlier steps stay, later folders are not listed,
      // and the exception is kept at this point of the steps.
      break;
    }
  }
  if (!found) plan.steps.push_back({BatchStep::Kind::error_line, noConfigFolderLine(base_dir), -1, nullptr});
  return plan;
}

bool songIsFinished(const PlannedSong& song) {
  // Any gap (no time, unreadable text, no format key, a configuration error) answers false, so the
  // song is made again rather than wrongly skipped.
  const auto config_time = platform::modificationTime(song.paths.config_path);
  const auto text = configText(song.paths.config_path);
  if (!config_time || !text) return false;
  try {
    // The table only; the scratch generator and fixed entropy keep the
    // batch's generator untouched.
    library::Random scratch;
    const config::ConfigTable table = config::readConfig(
        *text, [](std::string_view) {}, scratch, [] { return std::vector<std::int64_t>{0}; });
    const std::string* format = table.lookup("audio format0");
    if (format == nullptr) return false;
    // Example: a configuration changed at time 100 with format "wav" counts as finished when
    // <name>.wav was written at 120, and does not when it was written at 90.
    if (*format != "raw") return newerThan(platform::join(song.paths.audio_dir, song.paths.song_name + "." + *format),
                                           *config_time);
    const std::string* channels = table.lookup("audio channels0");
    // Only a channels value of 2 needs the second raw file; with no such key the song counts as
    // one-channel.
    const bool stereo = channels != nullptr && library::parseInt(*channels) == 2;
    return newerThan(song.paths.raw_paths.first, *config_time) &&
           (!stereo || newerThan(song.paths.raw_paths.second, *config_time));
  } catch (const library::ProgramError&) {
    return false;
  }
}

std::vector<int> chosenChains(const BatchPlan& plan, const BatchOptions& options) {
  std::vector<int> chosen;
  // The default shard 0/1 keeps every chain, since any hash modulo 1 is 0.
  const auto count = static_cast<std::uint64_t>(options.shard.count);
  for (size_t c = 0; c < plan.chains.size(); ++c) {
    const std::vector<int>& chain = plan.chains[c];
    const PlannedSong& first = plan.songs[static_cast<size_t>(chain.front())];
    if (shardHash(first.listed_path) % count != static_cast<std::uint64_t>(options.shard.index)) continue;
    if (options.skip_finished) {
      bool all_finished = true;
      // The && stops calling songIsFinished after the first unfinished song. Chains are skipped
      // whole, so a seedless song never runs without the song it continues from.
      for (const int s : chain) all_finished = all_finished && songIsFinished(plan.songs[static_cast<size_t>(s)]);
      if (all_finished) continue;
    }
    chosen.push_back(static_cast<int>(c));
  }
  return chosen;
}

}  // namespace app
