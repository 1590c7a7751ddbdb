// The configuration of one song: its key-value table, the reading of the
// file with its echo and seeding, and the lookups and logged range draws the
// rest of the program reads it through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "library/log.h"
#include "library/random.h"

namespace config {

// One line of a configuration file that stored values, with its place.
struct ConfigLine {
  int number = 0;  // 1 for the file's first line
  std::string name;
  int value_count = 0;  // stored under name + "0" .. name + (value_count - 1)
};

// A line that holds a ";" but gives no value, because the semicolon is not
// followed by a space: "length (s);90;150".
struct IgnoredLine {
  int number = 0;
  std::string text;
};

// A line "name; first; second; ..." stores its values under "name0",
// "name1", ... A newer line replaces the indices it gives and leaves the
// others visible. The table remembers the line of every value and every key
// the song looked up, so that lines nothing read can be named afterwards.
class ConfigTable {
 public:
  ConfigTable() { values_.reserve(400); }
  void store(const std::string& key, std::string value) { values_[key] = std::move(value); }
  // Stores the values of the file's line `number`.
  void storeLine(int number, const std::string& name, const std::vector<std::string>& values);
  void noteIgnoredLine(int number, std::string_view text) { ignored_.push_back({number, std::string(text)}); }

  // The stored value, or nullptr when the key is absent. Every key asked
  // for is remembered, found or not.
  const std::string* lookup(const std::string& key) const;

  // The line that stored the visible value of a key, 0 when none did.
  int lineOf(const std::string& key) const;
  // True when the key has been asked for since the table was read.
  bool wasLookedUp(const std::string& key) const { return looked_up_.count(key) != 0; }
  const std::unordered_set<std::string>& lookedUpKeys() const { return looked_up_; }
  const std::vector<ConfigLine>& lines() const { return lines_; }
  const std::vector<IgnoredLine>& ignoredLines() const { return ignored_; }

 private:
  std::unordered_map<std::string, std::string> values_;
  std::unordered_map<std::string, int> line_of_;
  std::vector<ConfigLine> lines_;
  std::vector<IgnoredLine> ignored_;
  mutable std::unordered_set<std::string> looked_up_;
};

using EntropySource = std::function<std::vector<std::int64_t>()>;

// Reads configuration text line by line into a table. Every stored line is
// echoed as read, "random seed" lines seed `rng` and are echoed with the
// seed actually used. Lines with fewer than two pieces are ignored; those
// that hold a ";" are remembered as ignored lines.
// `echo` receives text as it is produced, so a failure keeps what came before.
ConfigTable readConfig(std::string_view text, const std::function<void(std::string_view)>& echo,
                       library::Random& rng, const EntropySource& entropy);

// Reads a configuration file and writes its echo file.
ConfigTable readConfigFile(const std::string& config_path, const std::string& echo_path,
                           library::Random& rng);

// The lookups and draws of one song. Every range draw makes exactly one draw
// from the generator and logs "name = value".
class Config {
 public:
  Config(ConfigTable table, library::Random& rng, library::Log& log)
      : table_(std::move(table)), rng_(rng), log_(log) {}

  // The value under exactly this key; NotFound when absent.
  const std::string& get(const std::string& key) const;
  // The value under this key, or the default.
  std::string tryGet(const std::string& key, const std::string& fallback) const;
  // Conversions of single values, failing with the key and text named.
  double tryGetFloat(const std::string& key, const std::string& fallback) const;
  int tryGetInt(const std::string& key, const std::string& fallback) const;

  // Uniform draw between the bounds "name0" and "name1".
  double getRange(const std::string& name);
  // Uniform integer draw between the bounds, both inclusive.
  int getIntRange(const std::string& name);
  // Log-uniform draw between two positive bounds.
  double getLogRange(const std::string& name);

  library::Random& rng() { return rng_; }
  library::Log& log() { return log_; }
  // The table with the places of its lines and the keys looked up so far.
  const ConfigTable& table() const { return table_; }

 private:
  // The upper then the lower bound of a range, as written.
  std::pair<std::string, std::string> bounds(const std::string& name) const;
  double checkedDraw(const std::string& name, double value);

  ConfigTable table_;
  library::Random& rng_;
  library::Log& log_;
};

// Float and int conversions of a configuration value, failing with a
// message that names the key and the text.
double floatOfValue(const std::string& text, const std::string& key);
std::int64_t intOfValue(const std::string& text, const std::string& key);

}  // namespace config
