/*
 * Reads a text configuration of lines "name; value; value ...": each line's values are stored
 * under name0, name1 and so on and echoed to an output, while a "random seed" line instead seeds
 * the generator, from given integers or from entropy, and echoes the seed actually used. Config
 * then answers lookups and draws values from ranges whose bounds are given as name0 and name1,
 * logging each draw. The table remembers which keys were looked up and which line gave each key.
 */
#include "config/config.h"

#include <cmath>

#include "library/errors.h"
#include "library/helpers.h"
#include "library/portable_math.h"
#include "platform/platform.h"

namespace config {
namespace {

constexpr std::string_view value_separator = "; ";
constexpr int seed_draw_bound = 1000000000;

// The seed of a "random seed; random" line: entropy first, then three draws
// placed from the last element to the first.
std::vector<std::int64_t> drawRandomSeed(library::Random& rng, const EntropySource& entropy) {
  const std::vector<std::int64_t> noise = entropy();
  // Entropy seeds the generator only to draw the seed; readConfig then reinitializes with the
  // drawn seed itself.
  rng.init(noise);
  std::vector<std::int64_t> seed(3);
  // Filled from the last element down, so the first draw lands in seed[2].
  for (int k = 2; k >= 0; --k) seed[static_cast<size_t>(k)] = rng.uniformInt(seed_draw_bound);
  return seed;
}

}  // namespace

// For example "tempo; 60; 90" stores tempo0 = "60" and tempo1 = "90"; a later line with the same
// name leaves line_of_ pointing at the later line.
void ConfigTable::storeLine(int number, const std::string& name, const std::vector<std::string>& values) {
  for (size_t k = 0; k < values.size(); ++k) {
    const std::string key = name + std::to_string(k);
    store(key, values[k]);
    line_of_[key] = number;
  }
  lines_.push_back({number, name, static_cast<int>(values.size())});
}

const std::string* ConfigTable::lookup(const std::string& key) const {
  // The key counts as looked up even when no line gave it.
  looked_up_.insert(key);
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

int ConfigTable::lineOf(const std::string& key) const {
  auto it = line_of_.find(key);
  // 0 means no line gave the key, as line numbers start at 1.
  return it == line_of_.end() ? 0 : it->second;
}

double floatOfValue(const std::string& text, const std::string& key) {
  if (auto v = library::parseFloat(text)) return *v;
  throw library::Failure("not a number: " + library::quoted(text) + " (key " + library::quoted(key) + ")");
}

std::int64_t intOfValue(const std::string& text, const std::string& key) {
  if (auto v = library::parseInt(text)) return *v;
  throw library::Failure("not an integer: " + library::quoted(text) + " (key " + library::quoted(key) + ")");
}

ConfigTable readConfig(std::string_view text, const std::function<void(std::string_view)>& echo,
                       library::Random& rng, const EntropySource& entropy) {
  ConfigTable table;
  size_t begin = 0;
  int line_number = 0;
  // A last line without a newline is still read, and a trailing newline adds no empty line, since
  // begin then equals the text's size.
  while (begin < text.size()) {
    ++line_number;
    size_t end = text.find('\n', begin);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    begin = next;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Splits on "; " exactly; a line like "tempo;60" yields one piece and is reported as ignored,
    // while a line without any ';' is skipped silently.
    const std::vector<std::string> pieces = library::split(value_separator, line);
    if (pieces.size() < 2) {
      if (line.find(';') != std::string_view::npos) table.noteIgnoredLine(line_number, line);
      continue;
    }
    const std::string& name = pieces[0];
    if (name == "random seed") {
      std::vector<std::int64_t> seed;
      if (pieces[1] == "random") {
        seed = drawRandomSeed(rng, entropy);
        std::string echoed = "random seed";
        for (std::int64_t s : seed) echoed += "; " + std::to_string(s);
        // Echoing the drawn seed as a "random seed" line lets the same run be repeated: read back,
        // that line takes the other branch and calls init with the same three integers.
        rng.init(seed);
        echo(echoed + "\n");
      } else {
        for (size_t k = 1; k < pieces.size(); ++k)
          seed.push_back(intOfValue(pieces[k], name + std::to_string(k - 1)));
        rng.init(seed);
        echo(std::string(line) + "\n");
      }
      continue;
    }
    // Seed lines never reach the table, so they cannot be looked up.
    table.storeLine(line_number, name, std::vector<std::string>(pieces.begin() + 1, pieces.end()));
    echo(std::string(line) + "\n");
  }
  return table;
}

ConfigTable readConfigFile(const std::string& config_path, const std::string& echo_path,
                           library::Random& rng) {
  const std::string text = platform::readFile(config_path);
  platform::TextWriter echo(echo_path);
  return readConfig(
      text, [&echo](std::string_view s) { echo.write(s); }, rng, platform::entropy);
}

const std::string& Config::get(const std::string& key) const {
  if (const std::string* v = table_.lookup(key)) return *v;
  throw library::NotFound(key);
}

std::string Config::tryGet(const std::string& key, const std::string& fallback) const {
  const std::string* v = table_.lookup(key);
  return v ? *v : fallback;
}

// The fallback text is parsed too, so a non-numeric fallback throws just as a bad value would.
double Config::tryGetFloat(const std::string& key, const std::string& fallback) const {
  return floatOfValue(tryGet(key, fallback), key);
}

int Config::tryGetInt(const std::string& key, const std::string& fallback) const {
  const std::int64_t v = intOfValue(tryGet(key, fallback), key);
  // Parsed as 64 bits first so that values beyond int are reported, not wrapped.
  if (v < INT32_MIN || v > INT32_MAX)
    throw library::ConfigError(key + ": " + std::to_string(v) + " is out of the integer range");
  return static_cast<int>(v);
}

std::pair<std::string, std::string> Config::bounds(const std::string& name) const {
  // Both bounds are asked for before either is missed, so a line that gives
  // only one of them still counts as read.
  const std::string* upper = table_.lookup(name + "1");
  const std::string* lower = table_.lookup(name + "0");
  // A missing bound throws a ConfigError carrying only the range's name.
  if (!upper || !lower) throw library::ConfigError(name);
  return {*upper, *lower};
}

// Rejects infinite and NaN draws, logs "name = value" and returns the value.
double Config::checkedDraw(const std::string& name, double value) {
  if (!std::isfinite(value))
    throw library::ConfigError(name + ": the drawn value is not a finite number (" + library::soff(value) + ")");
  log_.line(name + " = " + library::soff(value));
  return value;
}

double Config::getRange(const std::string& name) {
  const auto [upper_text, lower_text] = bounds(name);
  const double upper = floatOfValue(upper_text, name + "1");
  const double lower = floatOfValue(lower_text, name + "0");
  return checkedDraw(name, rng_.randomFloatRange(lower, upper));
}

int Config::getIntRange(const std::string& name) {
  const auto [upper_text, lower_text] = bounds(name);
  const std::int64_t upper = intOfValue(upper_text, name + "1");
  const std::int64_t lower = intOfValue(lower_text, name + "0");
  if (upper < INT32_MIN || upper > INT32_MAX || lower < INT32_MIN || lower > INT32_MAX)
    throw library::ConfigError(name + ": bounds must lie within the integer range");
  // Both bounds count: lower 3 and upper 5 give a span of 3; with both within int the difference
  // cannot overflow 64 bits.
  const std::int64_t span = upper - lower + 1;
  if (span < 1)
    throw library::ConfigError(name + ": upper bound " + std::to_string(upper) + " is below lower bound " +
                               std::to_string(lower));
  if (span > library::Random::max_bound)
    throw library::ConfigError(name + ": range spans more than 1073741823 values");
  const std::int64_t value = lower + rng_.uniformInt(static_cast<int>(span));
  // Logged directly, since an integer draw cannot be non-finite.
  log_.line(name + " = " + std::to_string(value));
  return static_cast<int>(value);
}

double Config::getLogRange(const std::string& name) {
  const auto [upper_text, lower_text] = bounds(name);
  const double upper = floatOfValue(upper_text, name + "1");
  const double lower = floatOfValue(lower_text, name + "0");
  // The negated test also rejects NaN bounds.
  if (!(lower > 0.0 && upper > 0.0))
    throw library::ConfigError(name + ": both bounds of a log range must be positive (" + lower_text + ", " +
                               upper_text + ")");
  const double u = rng_.uniformFloat();
  // Spreads draws evenly on a log scale: lower 100, upper 400 and u = 0.5 give 100 * exp(0.5 * ln
  // 4) = 200.
  return checkedDraw(name, lower * library::portableExp(u * library::portableLog(upper / lower)));
}

}  // namespace config
