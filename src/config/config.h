// The configuration of one song: its key-value table, the reading of the
// file with its echo and seeding, and the lookups and logged range draws the
// rest of the program reads it through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/log.h"
#include "library/random.h"

namespace config {

// A line "name; first; second; ..." stores its values under "name0",
// "name1", ... A newer line replaces the indices it gives and leaves the
// others visible.
class ConfigTable {
 public:
  ConfigTable() { values_.reserve(400); }
  void store(const std::string& key, std::string value) { values_[key] = std::move(value); }
  // The stored value, or nullptr when the key is absent.
  const std::string* lookup(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::string> values_;
};

using EntropySource = std::function<std::vector<std::int64_t>()>;

// Reads configuration text line by line into a table. Every stored line is
// echoed as read, "random seed" lines seed `rng` and are echoed with the
// seed actually used. Lines with fewer than two pieces are ignored.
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
