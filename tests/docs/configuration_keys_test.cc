// Every configuration key the program looks up is described in
// docs/configuration.md, and every key a line can set is given by each
// shipped example. The keys are collected from the source text, so a new
// lookup without its description fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// This file lives in <root>/tests/docs/.
const fs::path source_root = fs::path(__FILE__).parent_path().parent_path().parent_path();

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How a key reaches the program.
enum class KeyKind {
  range,         // a drawn range, set by a line "name; low; high"
  value,         // a single value under the line's first value index
  fixed,         // looked up without a value index: no line can set it
  group_range,   // a range per partial group n, set by "name n; low; high"
  group_value,   // looked up as name + n without an index: set by value n of a line "name "
};

// Display names as the guide writes them ("mod volume n") with their kind.
std::map<std::string, KeyKind> collectKeys() {
  // A key is the string literal handed to a Config lookup, either as the
  // first argument of one of its methods or right after `config` to a
  // helper that draws or reads for it. A " +" after it marks a key built
  // with the partial-group number.
  static const std::regex lookup(
      R"re((?:\bconfig\.(get|tryGet|tryGetFloat|tryGetInt|getRange|getIntRange|getLogRange)\(|\(config,\s*)"([^"]*)"(\s*\+)?)re");
  std::map<std::string, KeyKind> keys;
  for (const auto& entry : fs::recursive_directory_iterator(source_root / "src")) {
    const auto ext = entry.path().extension();
    if (ext != ".cc" && ext != ".h") continue;
    const std::string text = readFile(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it) {
      const std::string method = (*it)[1].str();
      std::string key = (*it)[2].str();
      const bool grouped = (*it)[3].matched;
      const bool single = method == "get" || method.rfind("tryGet", 0) == 0;
      KeyKind kind = KeyKind::range;
      if (grouped) {
        key += "n";
        kind = single ? KeyKind::group_value : KeyKind::group_range;
      } else if (single) {
        const bool indexed = key.size() >= 2 && std::isdigit(static_cast<unsigned char>(key.back())) &&
                             !std::isdigit(static_cast<unsigned char>(key[key.size() - 2]));
        if (indexed) key.pop_back();
        kind = indexed ? KeyKind::value : KeyKind::fixed;
      }
      // A key that is also drawn as a range ("mod volume n" is first probed
      // for presence) is set like a range.
      const bool drawn = kind == KeyKind::range || kind == KeyKind::group_range;
      if (!keys.count(key) || drawn) keys[key] = kind;
    }
  }
  return keys;
}

TEST(ConfigurationKeys, TheScanFindsKeysOfEveryKind) {
  // Guards the scan itself: if it found nothing the other tests would pass emptily.
  const auto keys = collectKeys();
  const std::map<std::string, KeyKind> known = {
      {"length (s)", KeyKind::range},          {"raw volume", KeyKind::value},
      {"audio format", KeyKind::value},        {"subnote vol", KeyKind::value},
      {"end decay", KeyKind::range},           {"mod volume n", KeyKind::group_range},
      {"mod decay n", KeyKind::group_range},   {"roughness adjust n", KeyKind::group_value},
      {"end allowance", KeyKind::fixed},       {"chorus count", KeyKind::range},
  };
  for (const auto& [key, kind] : known) {
    ASSERT_TRUE(keys.count(key)) << key;
    EXPECT_EQ(static_cast<int>(keys.at(key)), static_cast<int>(kind)) << key;
  }
}

TEST(ConfigurationKeys, EveryKeyIsDescribedInTheGuide) {
  const std::string guide = readFile(source_root / "docs" / "configuration.md");
  ASSERT_FALSE(guide.empty()) << "docs/configuration.md is missing";
  for (const auto& [key, kind] : collectKeys())
    EXPECT_NE(guide.find("`" + key + "`"), std::string::npos) << "docs/configuration.md does not describe `" << key << "`";
}

TEST(ConfigurationKeys, EveryShippedExampleGivesEverySettableKey) {
  const auto keys = collectKeys();
  int examples = 0;
  for (const auto& entry : fs::directory_iterator(source_root / "examples" / "config in examples")) {
    if (entry.path().extension() != ".txt") continue;
    ++examples;
    std::set<std::string> names;
    std::istringstream in(readFile(entry.path()));
    for (std::string line; std::getline(in, line);) {
      const auto sep = line.find("; ");
      if (sep != std::string::npos && sep > 0) names.insert(line.substr(0, sep));
    }
    for (const auto& [key, kind] : keys) {
      std::string line_name = key;
      switch (kind) {
        case KeyKind::fixed: continue;
        case KeyKind::group_range: line_name = key.substr(0, key.size() - 1) + "1"; break;
        case KeyKind::group_value: line_name = key.substr(0, key.size() - 1); break;
        default: break;
      }
      EXPECT_TRUE(names.count(line_name)) << entry.path().filename() << " has no line \"" << line_name << "\"";
    }
  }
  EXPECT_GT(examples, 0);
}

}  // namespace
