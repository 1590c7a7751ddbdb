// The song report and the files written beside the audio: the report reads
// back as JSON with what the song was, the seed and draws come from the echo
// file and the log, and the writing leaves whole files only.
#include "output/song_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "library/errors.h"
#include "output/json.h"
#include "output/output_test_support.h"
#include "output/song_files.h"
#include "platform/platform.h"

namespace output {
namespace {

using testing_support::partialFilesIn;
using testing_support::ScratchDir;

// Notes are placed at 0.5 s of prepended silence plus 4410 samples per step, which is 0.1 s at
// 44100 per second.
song::Song handSong() {
  song::Song song;
  song.values.prepended_silence = 0.5;  // seconds
  song.values.min_note_step = 4410;     // samples
  song.values.measure_steps = 4;
  song.values.song_steps = 50;
  song.values.songSamples = 220500;
  song.values.silent_samples = 44100;
  song.instruments.resize(2);
  song.instruments[1].asdr_params.rise = 0.02;
  return song;
}

// The second note, at step 4 on instrument 1, starts at 0.5 + 4 × 0.1 = 0.9 s, as the first report
// test checks.
const std::vector<song::SongNote> hand_notes{{0, 0, 220.0, 1.0, 1.0}, {4, 1, 330.0, 0.5, 0.5}};

// The record gives no midi file name, which the report shows as null; the loudness fields are
// marked as measured.
SongRecord handRecord() {
  SongRecord r;
  r.song_name = "tune";
  r.config_path = "config in/tune.txt";
  r.echo_path = "config out/tune.txt";
  r.echo_link = "../config out/tune.txt";
  r.seed = {"1", "2", "3"};
  r.draws = {{"length (s)", "5."}, {"div levels", "2"}};
  r.channels = 2;
  r.song_seconds = 5.0;
  r.audio_seconds = 6.0;
  r.loudness_measured = true;
  r.loudness.integrated = -16.0;
  r.loudness.range = 3.5;
  r.loudness.true_peak = -2.0;
  r.loudness_target = -16.0;
  r.gain.gain_db = 4.5;
  r.audio_file = "tune.flac";
  r.files = {"config out/tune.txt", "audio/tune.flac"};
  r.phases = {{"composing", 0.25}};
  return r;
}

TEST(SongReport, ReadsBackWithEveryPartOfTheSong) {
  const auto doc = parseJson(songReport(handRecord(), handSong(), hand_notes));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->find("report")->text, song_report_kind);
  EXPECT_EQ(doc->find("version")->text, CANTORIX_VERSION);
  EXPECT_EQ(doc->find("seed")->text, "1; 2; 3");
  EXPECT_EQ(doc->find("configuration file")->text, "config in/tune.txt");
  ASSERT_EQ(doc->find("draws")->items.size(), 2u);
  EXPECT_EQ(doc->find("draws")->items[0].items[0].text, "length (s)");
  EXPECT_EQ(doc->find("draws")->items[0].items[1].text, "5.");
  ASSERT_EQ(doc->find("instruments")->items.size(), 2u);
  // Instruments are named from 1, so index 1 reads back as "instrument 2", and instrument 1's rise
  // of 0.02 s appears beside it.
  EXPECT_EQ(doc->find("instruments")->items[1].find("name")->text, "instrument 2");
  EXPECT_EQ(doc->find("instruments")->items[1].find("rise (s)")->number, 0.02);
  EXPECT_EQ(doc->find("notes chosen")->number, 2.0);
  const JsonValue& second = doc->find("notes")->items[1];
  EXPECT_EQ(second.find("instrument")->number, 1.0);
  EXPECT_NEAR(second.find("start (s)")->number, 0.9, 1e-12);
  EXPECT_EQ(second.find("frequency (Hz)")->number, 330.0);
  EXPECT_EQ(doc->find("channels")->number, 2.0);
  EXPECT_EQ(doc->find("integrated loudness (LUFS)")->number, -16.0);
  EXPECT_EQ(doc->find("loudness range (LU)")->number, 3.5);
  EXPECT_EQ(doc->find("true peak (dBTP)")->number, -2.0);
  EXPECT_EQ(doc->find("gain applied (dB)")->number, 4.5);
  EXPECT_EQ(doc->find("clipped samples")->number, 0.0);
  EXPECT_EQ(doc->find("audio file")->text, "tune.flac");
  EXPECT_EQ(doc->find("midi file")->kind, JsonValue::Kind::null);
  EXPECT_EQ(doc->find("files written")->items.size(), 2u);
  EXPECT_EQ(doc->find("phase times")->find("composing (s)")->number, 0.25);
}

// An integrated loudness of minus infinity, as for silence, and an empty seed both read back as
// null.
TEST(SongReport, UnmeasuredOrSilentLoudnessIsNull) {
  SongRecord r = handRecord();
  r.loudness.integrated = -INFINITY;
  r.seed.clear();
  auto doc = parseJson(songReport(r, handSong(), {}));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->find("integrated loudness (LUFS)")->kind, JsonValue::Kind::null);
  EXPECT_EQ(doc->find("seed")->kind, JsonValue::Kind::null);
  EXPECT_TRUE(doc->find("notes")->items.empty());
  // Once loudness is marked unmeasured, the true peak is null too, even though the record still
  // holds a value.
  r.loudness_measured = false;
  doc = parseJson(songReport(r, handSong(), hand_notes));
  EXPECT_EQ(doc->find("true peak (dBTP)")->kind, JsonValue::Kind::null);
}

// The last "random seed" line wins and its trailing carriage return is dropped; "random seedless"
// is not a seed line, so nothing is found.
TEST(SongFiles, SeedIsTheLastRandomSeedLineOfTheEcho) {
  EXPECT_EQ(seedOfEcho("a; 1\nrandom seed; 4; 5\r\nb; 2\nrandom seed; 7; 8; 9\n"),
            (std::vector<std::string>{"7", "8", "9"}));
  EXPECT_TRUE(seedOfEcho("a; 1\nrandom seedless; 3\n").empty());
}

// A line is a draw only if it contains " = "; it splits at the last one, so "a = b = 3" gives name
// "a = b" and value "3".
TEST(SongFiles, DrawsAreTheLoggedNameValueLines) {
  const auto draws = drawsOfLog({"applying Virared Ozirazudi", "length (s) = 12.5", "a = b = 3", "cycle 10 done; 5 notes"});
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0], (std::pair<std::string, std::string>{"length (s)", "12.5"}));
  EXPECT_EQ(draws[1], (std::pair<std::string, std::string>{"a = b", "3"}));
}

// The last folder and the file name are kept under "../", and any folders above them are dropped.
TEST(SongFiles, EchoLinkGoesUpToTheSiblingFolder) {
  EXPECT_EQ(siblingLink("base/config out x/tune.txt"), "../config out x/tune.txt");
  EXPECT_EQ(siblingLink("config out/tune.txt"), "../config out/tune.txt");
}

TEST(SongFiles, WritesWhatTheKeysAskForThenTheReportAndPage) {
  ScratchDir dir;
  AudioPaths paths;
  paths.audio_dir = dir.path().string();
  paths.song_name = "tune";
  struct Case {
    bool midi, roll, report;
  };
  // Each case first removes the files of the case before, so the checks see only what this call
  // wrote.
  for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
    for (const char* name : {"tune.mid", "tune.svg", "tune.json", "index.html"}) platform::removeFile(dir / name);
    song::ExtraOutputs extras;
    extras.midi_file = c.midi;
    extras.piano_roll = c.roll;
    extras.song_report = c.report;
    SongRecord record = handRecord();
    record.files.clear();
    writeSongFiles(extras, handSong(), hand_notes, paths, "Songs", record);
    EXPECT_EQ(platform::exists(dir / "tune.mid"), c.midi);
    EXPECT_EQ(platform::exists(dir / "tune.svg"), c.roll);
    EXPECT_EQ(platform::exists(dir / "tune.json"), c.report);
    EXPECT_EQ(platform::exists(dir / "index.html"), c.report);
    // One file is recorded per flag set, and the report and page count as one entry.
    EXPECT_EQ(record.files.size(), std::size_t{c.midi} + c.roll + c.report);
    EXPECT_EQ(partialFilesIn(dir.path()), std::vector<std::string>{});
  }
  // After the last case, which asks for everything, the report names the midi file and lists its
  // own path last among the files written.
  const auto report = parseJson(platform::readFile(dir / "tune.json"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->find("midi file")->text, "tune.mid");
  EXPECT_EQ(report->find("files written")->items.back().text, dir / "tune.json");
}

TEST(SongFiles, AFileThatCannotTakeItsNameFailsNamingItAndLeavesNoPart) {
  ScratchDir dir;
  // A folder sits where the picture must go, so moving the finished file into place fails.
  platform::makeDirectory(dir / "tune.svg");  // a folder in the picture's place
  AudioPaths paths;
  paths.audio_dir = dir.path().string();
  paths.song_name = "tune";
  song::ExtraOutputs extras;
  extras.piano_roll = true;
  extras.song_report = true;
  SongRecord record = handRecord();
  try {
    writeSongFiles(extras, handSong(), hand_notes, paths, "Songs", record);
    FAIL() << "the picture cannot be written";
  } catch (const library::SysError& e) {
    // The error must name tune.svg, and no partial file may remain. The report, which would come
    // after the picture, must not exist.
    EXPECT_NE(std::string(e.what()).find("tune.svg"), std::string::npos) << e.what();
  }
  EXPECT_EQ(partialFilesIn(dir.path()), std::vector<std::string>{});
  EXPECT_FALSE(platform::exists(dir / "tune.json"));
}

}  // namespace
}  // namespace output
