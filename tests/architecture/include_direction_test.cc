// The folders of src/ depend on one another in one direction only. A file
// may include headers of its own folder and of the folders its folder is
// allowed to use; the table below is the whole of it, and every #include
// line of every source is held to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// This file lives in <root>/tests/architecture/.
const fs::path source_root = fs::path(__FILE__).parent_path().parent_path().parent_path();

// What each folder may include besides itself, lowest first.
const std::map<std::string, std::set<std::string>> allowed_folders = {
    {"library", {}},
    {"platform", {"library"}},
    {"config", {"library", "platform"}},
    {"song", {"library", "config"}},
    {"compose", {"library", "platform", "config", "song"}},
    {"synth", {"library", "platform", "config", "song"}},
    {"output", {"library", "platform", "config", "song", "synth"}},
    {"app", {"library", "platform", "config", "song", "compose", "synth", "output"}},
};

// One #include "..." line that breaks the table.
struct Violation {
  std::string file;  // relative to src/
  int line = 0;
  std::string included;
  std::string why;
};

// The path of an #include line, and whether it was written in quotes;
// an empty path for any other line.
struct IncludedPath {
  std::string path;
  bool quoted = false;
};

IncludedPath includedPath(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return {};
  at = line.find_first_not_of(" \t", at + 1);
  const std::string directive = "include";
  if (at == std::string::npos || line.compare(at, directive.size(), directive) != 0) return {};
  at = line.find_first_not_of(" \t", at + directive.size());
  if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) return {};
  const bool quoted = line[at] == '"';
  const size_t end = line.find(quoted ? '"' : '>', at + 1);
  if (end == std::string::npos) return {};
  return {line.substr(at + 1, end - at - 1), quoted};
}

// The violations of one source file of `folder`, read from its text. A
// header in angle brackets counts when it names a folder of src/.
std::vector<Violation> checkIncludes(const std::string& file, const std::string& folder, const std::string& text) {
  std::vector<Violation> found;
  const auto rules = allowed_folders.find(folder);
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const IncludedPath included = includedPath(line);
    if (included.path.empty()) continue;
    const auto slash = included.path.find('/');
    const std::string target = slash == std::string::npos ? "" : included.path.substr(0, slash);
    const bool known = allowed_folders.count(target) != 0;
    if (!included.quoted && !known) continue;  // a system or library header
    if (slash == std::string::npos)
      found.push_back({file, number, included.path, "names no folder"});
    else if (!known)
      found.push_back({file, number, included.path, "is in no folder of src/"});
    else if (target != folder && (rules == allowed_folders.end() || rules->second.count(target) == 0))
      found.push_back({file, number, included.path, folder + "/ may not use " + target + "/"});
  }
  return found;
}

TEST(IncludeDirection, EveryFolderOfTheSourcesHasItsRule) {
  for (const auto& entry : fs::directory_iterator(source_root / "src")) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(allowed_folders.count(entry.path().filename().string()))
        << "src/" << entry.path().filename().string() << "/ is missing from the table of allowed folders";
  }
}

TEST(IncludeDirection, EverySourceIncludesOnlyItsOwnFolderAndTheFoldersBelow) {
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source_root / "src")) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), source_root / "src");
    const std::string folder = relative.begin()->string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    for (const Violation& v : checkIncludes(relative.string(), folder, text.str()))
      ADD_FAILURE() << "src/" << v.file << ":" << v.line << ": \"" << v.included << "\" " << v.why;
    ++files;
  }
  EXPECT_GT(files, 0) << "no sources found under " << (source_root / "src");
}

TEST(IncludeDirection, TheCheckFindsIncludesUpwardsSidewaysAndWithoutAFolder) {
  struct Case {
    const char* folder;
    const char* text;
    int violations;
  };
  const Case cases[] = {
      {"compose", "#include \"compose/song_state.h\"\n#include \"song/instrument.h\"\n#include <vector>\n", 0},
      {"compose", "#include \"app/song_run.h\"\n", 1},                  // the top
      {"compose", "#include \"synth/render.h\"\n", 1},                  // sideways
      {"output", "#include \"synth/render.h\"\n  # include \"compose/cycles.h\"\n", 1},
      {"library", "#include \"config/config.h\"\n#include \"helpers.h\"\n", 2},  // upwards, and no folder
      {"song", "#include \"driver/log.h\"\n", 1},                       // a folder that does not exist
      {"app", "#include \"compose/cycles.h\"\n#include \"output/mix.h\"\n", 0},
      {"synth", "// #include \"app/batch.h\" in a comment\n#define X \"app/x.h\"\n#include <sys/stat.h>\n", 0},
      {"synth", "#include <app/batch.h>\n#include <vector>\n", 1},  // angle brackets do not hide it
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(checkIncludes("x.cc", c.folder, c.text).size()), c.violations) << c.folder << ": " << c.text;
}

}  // namespace
