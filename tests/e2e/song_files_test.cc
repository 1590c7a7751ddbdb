// The files a song can leave beside its audio, made by the real program and
// checked with real tools: ffmpeg's EBU R128 meter on the loudness target,
// mido and fluidsynth on the MIDI file, headless Chromium on the batch page;
// and the audio left exactly as it is by every key but the loudness target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "output/output_test_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr double target_tolerance = 0.5;   // LU
constexpr double measure_tolerance = 0.1;  // LU and dB between the report and ffmpeg
const std::string extra_keys =
    "loudness target (LUFS); -16\nmidi file; yes\npiano roll; yes\nsong report; yes\n";
// The short test songs are peaky: at -16 LUFS their true peak would pass
// the ceiling, so the duet stops there. The solo asks for a level it can reach.
const std::string reachable_keys =
    "loudness target (LUFS); -30\nmidi file; yes\npiano roll; yes\nsong report; yes\n";

struct TargetCase {
  const char* song;
  double target;      // LUFS
  bool ceiling_binds;
};
const TargetCase target_cases[] = {{"duet", -16.0, true}, {"solo", -30.0, false}};

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

bool haveTool(const std::string& name) { return run("command -v " + name) == 0; }

std::optional<double> numberAfter(const std::string& text, const std::string& label) {
  const std::regex pattern(label + R"(\s*(-?[0-9]+(\.[0-9]+)?))");
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return std::nullopt;
  return std::stod(m[1].str());
}

// The configuration shared by the end-to-end tests, converted to FLAC, with
// `seed` and `channels` in place of its own and `extra` appended.
std::string songConfig(const std::string& seed, int channels, const std::string& extra) {
  std::string out;
  for (const auto& line : lines(fullTestConfig())) {
    if (line.rfind("random seed;", 0) == 0) out += "random seed; " + seed + "\n";
    else if (line.rfind("audio channels;", 0) == 0) out += "audio channels; " + std::to_string(channels) + "\n";
    else if (line == "audio format; raw") out += "audio format; flac\n";
    else out += line + "\n";
  }
  return out + extra;
}

// A number member of a report, read without a JSON library: the reports
// put one member per line.
std::optional<double> reportNumber(const std::string& report, const std::string& name) {
  std::string pattern = "\"";
  for (char c : name) {
    if (c == '(' || c == ')') pattern += '\\';
    pattern += c;
  }
  return numberAfter(report, pattern + "\":");
}

// Two songs with every extra key (two channels and one), one without: made
// once for the whole suite.
class SongFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!haveTool("sox")) return;
    dir_ = new TempDir;
    const fs::path in = dir_->path() / "config in songs";
    fs::create_directory(in);
    writeText(in / "duet.txt", songConfig("11; 22; 33", 2, extra_keys));
    writeText(in / "solo.txt", songConfig("4; 5; 6", 1, reachable_keys));
    writeText(in / "plain.txt", songConfig("7; 8; 9", 2, ""));
    result_ = new RunResult(runProgramIn(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete dir_;
    result_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh test installs it)";
    ASSERT_EQ(result_->status, 0) << result_->err;
  }
  static fs::path audio(const std::string& name) { return dir_->path() / "audio songs" / name; }

  static TempDir* dir_;
  static RunResult* result_;
};

TempDir* SongFiles::dir_ = nullptr;
RunResult* SongFiles::result_ = nullptr;

TEST_F(SongFiles, EachReportedSongHasItsFilesAndThePlainOneNone) {
  for (const std::string song : {"duet", "solo"})
    for (const std::string ext : {".flac", ".mid", ".svg", ".json"})
      EXPECT_TRUE(fs::exists(audio(song + ext))) << song + ext;
  for (const std::string ext : {".mid", ".svg", ".json"}) EXPECT_FALSE(fs::exists(audio("plain" + ext))) << ext;
  EXPECT_TRUE(fs::exists(audio("index.html")));
  EXPECT_EQ(output::testing_support::partialFilesIn(dir_->path() / "audio songs"), std::vector<std::string>{});
  EXPECT_EQ(result_->err.find("clipped"), std::string::npos) << result_->err;
}

TEST_F(SongFiles, PianoRollsAreWellFormedXmlAndSmall) {
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  for (const std::string song : {"duet", "solo"}) {
    const fs::path svg = audio(song + ".svg");
    EXPECT_EQ(run(python + " -c 'import sys, xml.etree.ElementTree as E; "
                           "sys.exit(E.parse(sys.argv[1]).getroot().tag != \"{http://www.w3.org/2000/svg}svg\")' " +
                  shellQuoted(svg.string())),
              0)
        << svg;
    EXPECT_LT(fs::file_size(svg), 1024u * 1024u);
  }
}

TEST_F(SongFiles, LoudnessTargetIsMetAsFfmpegMeasuresIt) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  for (const TargetCase& c : target_cases) {
    const std::string song = c.song;
    const std::string meter = capture("ffmpeg -nostats -hide_banner -i " + shellQuoted(audio(song + ".flac").string()) +
                                      " -af ebur128=peak=true -f null -");
    const auto summary = meter.rfind("Summary:");
    ASSERT_NE(summary, std::string::npos) << meter;
    const auto lufs = numberAfter(meter.substr(summary), "I:");
    const auto peak = numberAfter(meter.substr(summary), "Peak:");
    ASSERT_TRUE(lufs && peak) << meter;
    const std::string report = readText(audio(song + ".json"));
    const auto shortfall_at = result_->err.find("loudness target: " + song + " stays ");
    EXPECT_EQ(shortfall_at != std::string::npos, c.ceiling_binds) << result_->err;
    if (c.ceiling_binds) {
      // Below the target by the shortfall reported, with the true peak at the ceiling.
      const auto shortfall = numberAfter(result_->err.substr(shortfall_at), "stays");
      ASSERT_TRUE(shortfall);
      EXPECT_NEAR(*lufs, c.target - *shortfall, 0.15) << song;
      EXPECT_NEAR(*peak, -1.0, measure_tolerance) << song;
    } else {
      EXPECT_NEAR(*lufs, c.target, target_tolerance) << song;
    }
    EXPECT_LE(*peak, -1.0 + measure_tolerance) << song;
    // The program's own measure, in the report, agrees with ffmpeg's on the same file.
    const auto reported_lufs = reportNumber(report, "integrated loudness (LUFS)");
    const auto reported_peak = reportNumber(report, "true peak (dBTP)");
    ASSERT_TRUE(reported_lufs && reported_peak) << report;
    EXPECT_NEAR(*reported_lufs, *lufs, measure_tolerance) << song;
    EXPECT_NEAR(*reported_peak, *peak, measure_tolerance) << song;
    EXPECT_EQ(reportNumber(report, "clipped samples"), 0.0);
  }
}

TEST_F(SongFiles, MidiFileReadByMidoHoldsEveryNoteInTimeAndTune) {
  // Debian's own Python, where python3-mido is installed, whatever else PATH holds.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (run(python + " -c 'import mido'") != 0) GTEST_SKIP() << "python3-mido is not installed";
  const std::string checker = std::string(CANTORIX_SOURCE_DIR) + "/tests/e2e/check_midi.py";
  for (const std::string song : {"duet", "solo"}) {
    const std::string out = capture(python + " " + shellQuoted(checker) + " " + shellQuoted(audio(song + ".mid").string()) +
                                    " " + shellQuoted(audio(song + ".json").string()));
    EXPECT_EQ(out.rfind("ok: ", 0), 0u) << song << ":\n" << out;
  }
}

// Where sound starts and ends in an audio file, in seconds: the first and
// last moments above -50 dBFS, found with sox.
struct Sounding {
  double start = 0, end = 0;
};

std::optional<Sounding> soundingOf(const fs::path& file) {
  const std::string quoted = shellQuoted(file.string());
  const auto total = numberAfter(capture("soxi -D " + quoted), "");
  const auto after_lead = numberAfter(capture("sox " + quoted + " -n silence 1 0.01 -50d stat"), "Length \\(seconds\\):");
  const auto before_tail =
      numberAfter(capture("sox " + quoted + " -n reverse silence 1 0.05 -50d reverse stat"), "Length \\(seconds\\):");
  if (!total || !after_lead || !before_tail) return std::nullopt;
  return Sounding{*total - *after_lead, *before_tail};
}

TEST_F(SongFiles, MidiFilePlayedByFluidsynthSoundsWhenAndAsLongAsTheSong) {
  const std::string font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  if (!haveTool("fluidsynth") || !fs::exists(font)) GTEST_SKIP() << "fluidsynth or its General MIDI font is missing";
  for (const std::string song : {"duet", "solo"}) {
    const fs::path wav = dir_->path() / (song + "-fluidsynth.wav");
    ASSERT_EQ(run("fluidsynth -ni -F " + shellQuoted(wav.string()) + " -r 44100 " + font + " " +
                  shellQuoted(audio(song + ".mid").string())),
              0);
    const auto played = soundingOf(wav);
    const auto ours = soundingOf(audio(song + ".flac"));
    ASSERT_TRUE(played && ours) << song;
    // The first note comes after the same prepended silence; the General
    // MIDI instruments ring out differently from the song's own, so the end
    // is held more loosely.
    EXPECT_NEAR(played->start, ours->start, 0.05) << song;
    EXPECT_NEAR(played->end, ours->end, 1.0) << song;
    const auto rms = numberAfter(capture("sox " + shellQuoted(wav.string()) + " -n stat"), "RMS     amplitude:");
    ASSERT_TRUE(rms);
    EXPECT_GT(*rms, 0.001) << song;
  }
}

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST_F(SongFiles, PageInChromiumShowsEveryReportedSongAndReadsEachPlayer) {
  if (!haveTool("chromium")) GTEST_SKIP() << "chromium is not installed";
  const std::string url = "file://" + audio("index.html").string();
  const std::string profile = (dir_->path() / "chromium-profile").string();
  const std::string browser = "chromium --headless=new --no-sandbox --disable-gpu --user-data-dir=" +
                              shellQuoted(profile) + " --enable-logging=stderr --v=0 --virtual-time-budget=8000 ";
  const std::string dom = capture(browser + "--dump-dom " + shellQuoted(url));
  EXPECT_EQ(count(dom, "<article class=\"card\""), 2) << dom;
  for (const std::string song : {"duet", "solo"}) {
    const std::regex card("<article class=\"card\" data-name=\"" + song + R"(\"[^>]*data-duration=\"([0-9.]+)\")");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dom, m, card)) << song << " has no card or its player's length was not read:\n" << dom;
    const auto reported = reportNumber(readText(audio(song + ".json")), "audio length (s)");
    ASSERT_TRUE(reported);
    EXPECT_NEAR(std::stod(m[1].str()), *reported, 0.05) << song;
  }
  EXPECT_EQ(dom.find("data-missing=\"yes\""), std::string::npos) << dom;
  EXPECT_EQ(dom.find("data-errors=\""), std::string::npos) << dom;
  EXPECT_EQ(dom.find(":CONSOLE"), std::string::npos) << "the page wrote to the console:\n" << dom;
  EXPECT_EQ(dom.find("data-name=\"plain\""), std::string::npos) << "a song without a report has a card";
  // The picture of the page is kept with the build for whoever wants to look.
  const std::string shot = std::string(CANTORIX_BUILD_DIR) + "/song-page.png";
  capture(browser + "--window-size=1280,1400 --screenshot=" + shellQuoted(shot) + " " + shellQuoted(url));
  EXPECT_TRUE(fs::exists(shot));
}

TEST_F(SongFiles, ExtraFilesLeaveTheAudioAsItIsWithoutALoudnessTarget) {
  TempDir other;
  fs::create_directory(other.path() / "config in songs");
  writeText(other.path() / "config in songs" / "plain.txt",
            songConfig("7; 8; 9", 2, "midi file; yes\npiano roll; yes\nsong report; yes\n"));
  const RunResult second = runProgramIn(other.path());
  ASSERT_EQ(second.status, 0) << second.err;
  for (const std::string raw : {"plain.raw", "plain2.raw"})
    EXPECT_EQ(readText(other.path() / "audio songs" / raw), readText(audio(raw))) << raw;
  EXPECT_TRUE(fs::exists(other.path() / "audio songs" / "plain.json"));
}

TEST_F(SongFiles, AFileThatCannotBeWrittenEndsTheRunAndKeepsTheAudio) {
  TempDir other;
  fs::create_directory(other.path() / "config in songs");
  fs::create_directories(other.path() / "audio songs" / "duet.mid");  // a folder where the MIDI file goes
  writeText(other.path() / "config in songs" / "duet.txt", songConfig("11; 22; 33", 2, extra_keys));
  const RunResult failed = runProgramIn(other.path());
  EXPECT_EQ(failed.status, 2);
  EXPECT_NE(failed.err.find("Fatal error: exception Sys_error("), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("duet.mid"), std::string::npos) << failed.err;
  for (const std::string raw : {"duet.raw", "duet2.raw"})
    EXPECT_EQ(readText(other.path() / "audio songs" / raw), readText(audio(raw))) << raw;
  EXPECT_TRUE(fs::exists(other.path() / "audio songs" / "duet.flac"));
  EXPECT_FALSE(fs::exists(other.path() / "audio songs" / "duet.json"));
  EXPECT_EQ(output::testing_support::partialFilesIn(other.path() / "audio songs"), std::vector<std::string>{});
}

TEST(BatchPage, KeepsTheSongsOfEarlierRuns) {
  TempDir dir;
  const fs::path in = dir.path() / "config in songs";
  fs::create_directory(in);
  writeText(in / "first.txt", fullTestConfig() + "song report; yes\n");
  ASSERT_EQ(runProgramIn(dir.path()).status, 0);
  fs::remove(in / "first.txt");
  writeText(in / "second.txt", fullTestConfig() + "song report; yes\n");
  const RunResult second = runProgramIn(dir.path());
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string page = readText(dir.path() / "audio songs" / "index.html");
  EXPECT_NE(page.find("data-name=\"first\""), std::string::npos);
  EXPECT_NE(page.find("data-name=\"second\""), std::string::npos);
}

}  // namespace
}  // namespace e2e
