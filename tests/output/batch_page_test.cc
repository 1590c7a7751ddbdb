// The batch page: cards from reports, links that survive any file name, a
// page made only of itself, and a folder read for every report in it.
#include "output/batch_page.h"

#include <gtest/gtest.h>

#include <string>

#include "output/output_test_support.h"
#include "output/song_report.h"
#include "platform/platform.h"

namespace output {
namespace {

using testing_support::ScratchDir;

// Counts occurrences that may overlap, since each search resumes one character after the last
// match.
int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Builds a report as the program writes it, with song_report_kind; loudness goes in unquoted, so
// passing null gives a JSON null.
std::string report(const std::string& name, const std::string& loudness) {
  return std::string("{\"report\": \"") + song_report_kind + "\", \"song\": \"" + name +
         "\", \"seed\": \"1; 2; 3\", \"audio length (s)\": 12.5, \"integrated loudness (LUFS)\": " + loudness +
         ", \"audio file\": \"" + name + ".flac\", \"piano roll\": \"" + name + ".svg\", \"midi file\": \"" + name +
         ".mid\", \"echo link\": \"../config out x/" + name + ".txt\"}";
}

TEST(BatchPage, LinksPercentEncodeEverythingButPlainNamesAndSlashes) {
  // Letters, digits, dots and slashes stay; other bytes become %XX in upper-case hex: a space
  // gives %20, & gives %26, # gives %23, ? gives %3F, and the two UTF-8 bytes of é give %C3%A9.
  EXPECT_EQ(linkTo("song 1.flac"), "song%201.flac");
  EXPECT_EQ(linkTo("../config out x/a&b#c?.txt"), "../config%20out%20x/a%26b%23c%3F.txt");
  EXPECT_EQ(linkTo("caf\xC3\xA9.mid"), "caf%C3%A9.mid");
}

TEST(BatchPage, CardsComeOnlyFromOurReports) {
  const auto ours = parseJson(report("a", "-16.2"));
  ASSERT_TRUE(ours);
  const auto card = pageCard(*ours, "a.json");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->name, "a");
  EXPECT_EQ(card->seed, "1; 2; 3");
  EXPECT_EQ(card->length_seconds, 12.5);
  EXPECT_EQ(card->loudness, -16.2);
  EXPECT_EQ(card->audio_file, "a.flac");
  EXPECT_EQ(card->echo_link, "../config out x/a.txt");
  // Objects without the report kind, and values that are not objects, give no card.
  EXPECT_FALSE(pageCard(*parseJson("{\"song\": \"b\"}"), "b.json"));
  EXPECT_FALSE(pageCard(*parseJson("[1, 2]"), "c.json"));
  // A null loudness still gives a card, with its loudness left empty.
  const auto unmeasured = pageCard(*parseJson(report("d", "null")), "d.json");
  ASSERT_TRUE(unmeasured);
  EXPECT_FALSE(unmeasured->loudness);
}

TEST(BatchPage, PageIsSelfContainedWithACardPerSongSortedByName) {
  std::vector<PageCard> cards;
  for (const std::string name : {"zeta", "alpha <1>"}) cards.push_back(*pageCard(*parseJson(report(name, "-15")), name + ".json"));
  // cards[0] is zeta, so only alpha's card keeps an audio player.
  cards[0].audio_file.clear();  // no converted file: no player
  const std::string page = batchPage(cards, "Cantorix songs: audio x");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(count(page, "<article class=\"card\""), 2);
  // The name is HTML-escaped in data-name, and alpha sorts before zeta even though it was added
  // second.
  EXPECT_LT(page.find("data-name=\"alpha &lt;1&gt;\""), page.find("data-name=\"zeta\""));
  EXPECT_EQ(count(page, "<audio "), 1);
  // The same name is percent-encoded, not HTML-escaped, in the audio link.
  EXPECT_NE(page.find("src=\"alpha%20%3C1%3E.flac\""), std::string::npos);
  EXPECT_NE(page.find("href=\"../config%20out%20x/zeta.txt\""), std::string::npos);
  for (const char* key : {"data-key=\"name\"", "data-key=\"loudness\"", "data-key=\"length\""})
    EXPECT_NE(page.find(key), std::string::npos) << key;
  // Nothing is fetched from elsewhere.
  for (const char* outside : {"http://", "https://", "<link", "<script src", "@import"})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

TEST(BatchPage, WritesThePageOfEveryReportInTheFolderAndDropsMissingFiles) {
  ScratchDir dir;
  const std::string folder = dir.path().string();
  auto write = [&](const std::string& name, const std::string& text) {
    platform::writeBinaryFile(platform::join(folder, name), text.data(), text.size());
  };
  write("one.json", report("one", "-16"));
  write("one.flac", "x");
  write("one.svg", "x");
  write("two.json", report("two", "-14"));  // its audio, picture and MIDI are gone
  // A truncated report and JSON that is not a report are skipped, leaving two cards.
  write("broken.json", "{\"report\": ");
  write("other.json", "{\"name\": \"not a report\"}");
  writeBatchPage(folder, "Songs");
  const std::string page = platform::readFile(platform::join(folder, "index.html"));
  EXPECT_EQ(count(page, "<article class=\"card\""), 2);
  // Only one has its audio and picture on disk, and no MIDI file was written, so links to missing
  // files are dropped.
  EXPECT_EQ(count(page, "<audio "), 1);
  EXPECT_EQ(count(page, "<img "), 1);
  EXPECT_EQ(count(page, ">MIDI<"), 0);
  // index.html is written without leaving a partial file behind.
  EXPECT_EQ(testing_support::partialFilesIn(folder), std::vector<std::string>{});
}

}  // namespace
}  // namespace output
