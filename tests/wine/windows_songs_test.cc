// The Windows program under wine against the Linux program, run from Linux by
// scripts/test-windows.sh. The same configurations must print the same log,
// write the same echo files and write raw audio within a relative RMS of 1e-6
// of the Linux reference renderer, and byte for byte the raw audio of the
// Linux fast renderer at the same CPU level, whose maths is the program's own
// on both systems; the converter is started as one program
// with each argument one word, waited for, and the raw files deleted only
// after it succeeded; a bad configuration ends both programs alike.
//
// CANTORIX_WINDOWS_BUILD names the folder holding cantorix.exe and
// sox_standin.exe; wine comes from the PATH, with the caller's WINEPREFIX.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_run.h"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr double max_relative_rms = 1e-6;  // the fast path's allowed distance from the reference
const std::string fixed_seed_line = "random seed; 5; 6; 7";
const fs::path examples_dir = fs::path(CANTORIX_SOURCE_DIR) / "examples" / "config in examples";

fs::path windowsBuild() {
  const char* dir = std::getenv("CANTORIX_WINDOWS_BUILD");
  if (dir == nullptr) throw std::runtime_error("CANTORIX_WINDOWS_BUILD is not set (scripts/test-windows.sh sets it)");
  return dir;
}

// cantorix.exe placed in `dir` and run there under wine.
RunResult runWindowsProgramIn(const fs::path& dir, const std::vector<std::string>& env = {}) {
  fs::copy_file(windowsBuild() / "cantorix.exe", dir / "cantorix.exe", fs::copy_options::overwrite_existing);
  return spawnIn(dir, {"wine", (dir / "cantorix.exe").string()}, env);
}

// The Windows form of a Linux path, as wine maps it.
std::string windowsPath(const fs::path& path) {
  const fs::path scratch = fs::temp_directory_path();
  std::string out = spawnIn(scratch, {"winepath", "-w", path.string()}, {}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<unsigned char> readBytes(const fs::path& path) {
  const std::string text = readText(path);
  return {text.begin(), text.end()};
}

// Big-endian signed 32-bit samples.
std::vector<double> readSamples(const fs::path& path) {
  const std::vector<unsigned char> b = readBytes(path);
  std::vector<double> samples;
  for (size_t i = 0; i + 4 <= b.size(); i += 4)
    samples.push_back(static_cast<std::int32_t>((std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) |
                                                (std::uint32_t{b[i + 2]} << 8) | std::uint32_t{b[i + 3]}));
  return samples;
}

double relativeRms(const std::vector<double>& test, const std::vector<double>& reference) {
  double diff = 0.0;
  double energy = 0.0;
  for (size_t i = 0; i < reference.size(); ++i) {
    diff += (test[i] - reference[i]) * (test[i] - reference[i]);
    energy += reference[i] * reference[i];
  }
  return energy > 0.0 ? std::sqrt(diff / energy) : std::sqrt(diff);
}

// The log cut into the banner and one section per configuration file, keyed
// by the file's name: the two systems list a folder in different orders.
std::map<std::string, std::string> logSections(const std::string& log) {
  std::map<std::string, std::string> sections;
  std::string key = "(banner)";
  const std::string marker = "reading config file: ";
  for (const auto& line : lines(log)) {
    if (line.rfind(marker, 0) == 0) key = line.substr(marker.size());
    sections[key] += line + "\n";
  }
  return sections;
}

// A text with Windows separators written as '/', for comparing what the two
// programs print about paths.
std::string withSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The lines of standard error in sorted order: each song's messages come in
// the order the system lists the configuration folder.
std::vector<std::string> sortedErrorLines(const std::string& err) {
  std::vector<std::string> sorted = lines(withSlashes(err));
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

std::string withLines(std::string config, const std::vector<std::string>& extra) {
  if (!config.empty() && config.back() != '\n') config += '\n';
  for (const auto& line : extra) config += line + "\n";
  return config;
}

struct SongCase {
  std::string file;    // configuration file name
  std::string config;  // its text
  bool stereo;
};

// Ten seeded configurations: the shipped examples with a fixed seed, and the
// test configuration in mono and stereo with several seeds and sizes. Names
// hold spaces and non-ASCII letters, and the folder is "config in é".
std::vector<SongCase> songTable() {
  std::vector<SongCase> table;
  for (const char* name : {"ambient", "chamber", "plucked", "sketch"}) {
    std::string config;
    for (const auto& line : lines(readText(examples_dir / (std::string(name) + ".txt"))))
      config += (line == "random seed; random" ? fixed_seed_line : line) + "\n";
    const bool stereo = config.find("audio channels; 2") != std::string::npos;
    table.push_back({std::string("example ") + name + ".txt",
                     withLines(config, {fixed_seed_line, "audio format; raw", "delete raw file; no"}), stereo});
  }
  const std::string base = fullTestConfig();
  const struct {
    const char* file;
    const char* seed;
    bool stereo;
    const char* extra;
  } variants[] = {
      {"mono 1.txt", "1", false, ""},
      {"mono 2.txt", "2; 3", false, "instrument count; 3; 3"},
      {"日本.txt", "44", false, "length (s); 6; 6"},
      {"stereo 1.txt", "7", true, ""},
      {"stereo é 2.txt", "8; 9; 10", true, "instrument count; 4; 4"},
      {"stereo 3.txt", "123456789", true, "channel offset (ms); 0.8"},
  };
  for (const auto& v : variants) {
    std::vector<std::string> extra = {std::string("random seed; ") + v.seed,
                                      std::string("audio channels; ") + (v.stereo ? "2" : "1")};
    if (*v.extra) extra.push_back(v.extra);
    table.push_back({v.file, withLines(base, extra), v.stereo});
  }
  return table;
}

TEST(WindowsProgram, MakesTheSameSongsAsTheLinuxProgram) {
  const std::vector<SongCase> table = songTable();
  const std::string folder = "config in é";
  TempDir linux_dir;
  TempDir windows_dir;
  for (const fs::path& dir : {linux_dir.path(), windows_dir.path()}) {
    fs::create_directory(dir / fs::path(folder));
    for (const auto& c : table) writeText(dir / fs::path(folder) / fs::path(c.file), c.config);
  }
  // The fast Linux run writes into a copy of the same folders; both fast runs
  // choose the newest CPU level this machine has.
  TempDir linux_fast_dir;
  fs::copy(linux_dir.path(), linux_fast_dir.path(), fs::copy_options::recursive);
  const RunResult on_linux = runProgramIn(linux_dir.path(), {"CANTORIX_RENDER=reference"});
  const RunResult on_linux_fast = runProgramIn(linux_fast_dir.path());
  const RunResult on_windows = runWindowsProgramIn(windows_dir.path());
  ASSERT_EQ(on_linux.status, 0) << on_linux.err;
  ASSERT_EQ(on_linux_fast.status, 0) << on_linux_fast.err;
  ASSERT_EQ(on_windows.status, 0) << on_windows.err;
  EXPECT_EQ(sortedErrorLines(on_windows.err), sortedErrorLines(on_linux.err));

  const auto linux_log = logSections(on_linux.out);
  const auto windows_log = logSections(on_windows.out);
  EXPECT_EQ(windows_log.size(), table.size() + 1);
  EXPECT_EQ(windows_log.at("(banner)"), linux_log.at("(banner)"));
  for (const auto& c : table) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(windows_log.count(c.file) && linux_log.count(c.file));
    // Every draw, every progress line, "N notes chosen".
    EXPECT_EQ(windows_log.at(c.file), linux_log.at(c.file));
    EXPECT_NE(linux_log.at(c.file).find(" notes chosen\n"), std::string::npos);
    const fs::path echo = fs::path("config out é") / fs::path(c.file);
    EXPECT_EQ(readText(windows_dir.path() / echo), readText(linux_dir.path() / echo));

    const std::string song = c.file.substr(0, c.file.rfind('.'));
    std::vector<std::string> raws = {song + ".raw"};
    if (c.stereo) raws.push_back(song + "2.raw");
    EXPECT_EQ(fs::exists(windows_dir.path() / fs::path("audio é") / fs::path(song + "2.raw")), c.stereo);
    for (const auto& raw : raws) {
      const fs::path path = fs::path("audio é") / fs::path(raw);
      const std::vector<double> windows_samples = readSamples(windows_dir.path() / path);
      const std::vector<double> linux_samples = readSamples(linux_dir.path() / path);
      ASSERT_EQ(windows_samples.size(), linux_samples.size()) << raw;
      ASSERT_FALSE(linux_samples.empty()) << raw;
      const double rms = relativeRms(windows_samples, linux_samples);
      EXPECT_LE(rms, max_relative_rms) << raw;
      EXPECT_TRUE(readBytes(windows_dir.path() / path) == readBytes(linux_fast_dir.path() / path))
          << raw << " differs from the Linux fast path's";
      std::cout << "[ raw      ] " << raw << ": relative RMS to the Linux reference " << rms << "\n";
    }
  }
}

// Every CPU level the fast renderer is built for gives the same raw bytes on
// Windows as on Linux. A level this CPU lacks is refused alike by both.
TEST(WindowsProgram, WritesTheLinuxFastPathsRawBytesAtEveryCpuLevel) {
  std::vector<SongCase> table;
  for (const auto& c : songTable())
    if (c.file == "example plucked.txt" || c.file == "mono 1.txt" || c.file == "stereo é 2.txt") table.push_back(c);
  ASSERT_EQ(table.size(), 3u);
  for (const std::string level : {"baseline", "avx2", "avx512"}) {
    SCOPED_TRACE(level);
    TempDir linux_dir;
    TempDir windows_dir;
    for (const fs::path& dir : {linux_dir.path(), windows_dir.path()}) {
      fs::create_directory(dir / "config in");
      for (const auto& c : table) writeText(dir / "config in" / fs::path(c.file), c.config);
    }
    const RunResult on_linux = runProgramIn(linux_dir.path(), {"CANTORIX_CPU=" + level});
    const RunResult on_windows = runWindowsProgramIn(windows_dir.path(), {"CANTORIX_CPU=" + level});
    EXPECT_EQ(on_windows.status, on_linux.status) << on_windows.err;
    EXPECT_EQ(sortedErrorLines(on_windows.err), sortedErrorLines(on_linux.err));
    if (on_linux.status != 0) {
      // Only the newest level may be missing from a CPU that runs AVX2.
      ASSERT_EQ(level, "avx512") << on_linux.err;
      EXPECT_NE(on_linux.err.find("this CPU cannot run"), std::string::npos) << on_linux.err;
      std::cout << "[ cpu      ] " << level << ": not on this CPU, refused by both programs\n";
      continue;
    }
    EXPECT_EQ(logSections(on_windows.out), logSections(on_linux.out));
    for (const auto& c : table) {
      const std::string song = c.file.substr(0, c.file.rfind('.'));
      std::vector<std::string> raws = {song + ".raw"};
      if (c.stereo) raws.push_back(song + "2.raw");
      for (const auto& raw : raws) {
        const fs::path path = fs::path("audio") / fs::path(raw);
        const std::vector<unsigned char> linux_bytes = readBytes(linux_dir.path() / path);
        ASSERT_FALSE(linux_bytes.empty()) << raw;
        EXPECT_TRUE(readBytes(windows_dir.path() / path) == linux_bytes) << raw << " differs";
      }
    }
    std::cout << "[ cpu      ] " << level << ": raw files byte-identical\n";
  }
}

// What the stand-in converter recorded: its arguments, in order.
std::vector<std::string> recordedArguments(const fs::path& sox_dir) {
  std::vector<std::string> args;
  const std::string text = readText(sox_dir / "standin-arguments.txt");
  std::string word;
  for (const char ch : text) {
    if (ch == '\0') {
      args.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  return args;
}

const std::string odd_name = "a$(echo hacked)`b;c&d";

// A stereo song of the odd name, converted to WAV by the stand-in placed as
// sox\sox.exe, which exits with `status` and writes its file or not.
struct ConverterRun {
  TempDir dir;
  RunResult result;
  fs::path audio() const { return dir.path() / "audio"; }
  fs::path sox() const { return dir.path() / "sox"; }
};

void runWithConverter(ConverterRun& run, bool place_standin, int status, bool write) {
  const fs::path in = run.dir.path() / "config in";
  fs::create_directory(in);
  writeText(in / (odd_name + ".txt"),
            withLines(fullTestConfig(), {"random seed; 3", "audio channels; 2", "audio format; wav",
                                         "delete raw file; yes", "sox output options; -b 16"}));
  if (place_standin) {
    fs::create_directory(run.sox());
    fs::copy_file(windowsBuild() / "sox_standin.exe", run.sox() / "sox.exe");
    writeText(run.sox() / "standin-control.txt", std::to_string(status) + (write ? " write\n" : " no-write\n"));
  }
  // Wine gives Windows programs a PATH of Windows folders only, so without
  // the stand-in no sox.exe is found.
  run.result = runWindowsProgramIn(run.dir.path());
}

TEST(WindowsConverter, GetsEachArgumentAsOneWordIsWaitedForAndTheRawFilesGoAfterSuccess) {
  ConverterRun run;
  runWithConverter(run, true, 0, true);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  const std::string audio = windowsPath(run.audio());
  const std::string raw1 = audio + "\\" + odd_name + ".raw";
  const std::string raw2 = audio + "\\" + odd_name + "2.raw";
  const std::vector<std::string> format = {"-r", "44100", "-e", "signed-integer", "-B", "-b", "32", "-c", "1"};
  // -R: the same input gives the same bytes. The converter writes a partial
  // file that takes the song's name once it succeeded.
  std::vector<std::string> expected = {"-R"};
  expected.insert(expected.end(), format.begin(), format.end());
  expected.push_back(raw1);
  expected.insert(expected.end(), format.begin(), format.end());
  expected.push_back(raw2);
  for (const char* word : {"--combine", "merge", "-b", "16"}) expected.push_back(word);
  expected.push_back(audio + "\\.partial." + odd_name + ".wav");
  EXPECT_EQ(recordedArguments(run.sox()), expected);
  // The program waited: the converted file was there when it looked, so the
  // raw files are gone; the stand-in's WAV holds both channels.
  const fs::path wav = run.audio() / (odd_name + ".wav");
  ASSERT_TRUE(fs::exists(wav));
  EXPECT_GT(fs::file_size(wav), 44u);
  EXPECT_EQ(readBytes(wav)[22], 2) << "channel count";
  EXPECT_FALSE(fs::exists(run.audio() / (odd_name + ".raw")));
  EXPECT_FALSE(fs::exists(run.audio() / (odd_name + "2.raw")));
  // The name was never read by a shell: nothing but the song was made.
  std::vector<std::string> made;
  for (const auto& entry : fs::recursive_directory_iterator(run.dir.path()))
    made.push_back(fs::relative(entry.path(), run.dir.path()).string());
  std::sort(made.begin(), made.end());
  const std::vector<std::string> expected_files = {
      "audio", "audio/" + odd_name + ".wav", "cantorix.exe", "config in", "config in/" + odd_name + ".txt",
      "config out", "config out/" + odd_name + ".txt", "sox", "sox/sox.exe", "sox/standin-arguments.txt",
      "sox/standin-control.txt"};
  EXPECT_EQ(made, expected_files);
}

TEST(WindowsConverter, AFailedOrMissingConverterKeepsTheRawFiles) {
  const struct {
    const char* name;
    bool place_standin;
    int status;
    bool write;
    const char* message;
  } cases[] = {
      {"exits 1", true, 1, true, "failed (sox exit status 1)"},
      {"exits 0 without a file", true, 0, false, "failed (sox exit status 0)"},
      {"missing", false, 0, false, "could not run sox.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConverterRun run;
    runWithConverter(run, c.place_standin, c.status, c.write);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    // The failure, then the summary naming the song.
    const std::vector<std::string> err = lines(run.result.err);
    ASSERT_EQ(err.size(), 3u) << run.result.err;
    EXPECT_NE(err[0].find(c.message), std::string::npos) << run.result.err;
    EXPECT_EQ(err[1], "summary: 1 of 1 song needs attention");
    EXPECT_EQ(err[2], "  config in\\" + odd_name + ".txt: the conversion failed, the raw audio is kept");
    EXPECT_TRUE(fs::exists(run.audio() / (odd_name + ".raw")));
    EXPECT_TRUE(fs::exists(run.audio() / (odd_name + "2.raw")));
  }
}

TEST(WindowsProgram, EndsABadConfigurationWithTheSameFatalLineAsLinux) {
  TempDir linux_dir;
  TempDir windows_dir;
  for (const fs::path& dir : {linux_dir.path(), windows_dir.path()}) {
    fs::create_directory(dir / "config in");
    writeText(dir / "config in" / "bad.txt", withLines(fullTestConfig(), {"instrument count; 0; 0"}));
  }
  const RunResult on_linux = runProgramIn(linux_dir.path());
  const RunResult on_windows = runWindowsProgramIn(windows_dir.path());
  EXPECT_EQ(on_linux.status, 2);
  EXPECT_EQ(on_windows.status, 2);
  // The line naming the file and its line, then the fatal line.
  const std::vector<std::string> err = lines(on_linux.err);
  ASSERT_EQ(err.size(), 2u) << on_linux.err;
  EXPECT_EQ(err[0].rfind("config in/bad.txt:", 0), 0u) << on_linux.err;
  EXPECT_EQ(err[1].rfind("Fatal error: exception ", 0), 0u) << on_linux.err;
  EXPECT_EQ(on_windows.err.rfind("config in\\bad.txt:", 0), 0u) << on_windows.err;
  EXPECT_EQ(withSlashes(on_windows.err), on_linux.err);
  EXPECT_EQ(on_windows.out, on_linux.out);
}

}  // namespace
}  // namespace e2e
