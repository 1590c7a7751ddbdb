/*
 * Builds one HTML page that lists every song of an output folder as a card. writeBatchPage scans
 * the folder's .json files, and pageCard turns each song report into a PageCard. batchPage sorts
 * the cards by name and wraps their markup with a fixed style sheet and script, and
 * writeFileAtomically puts the page in place. The data-* attributes on each card are what the
 * script reads when the page is sorted again.
 */
#include "output/batch_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/atomic_file.h"
#include "output/piano_roll.h"
#include "output/song_report.h"
#include "platform/platform.h"

namespace output {
namespace {

// The card grid fills as many columns of at least 520px as the window allows.
const char* const page_style = R"css(
body { font-family: sans-serif; margin: 2em; background: #f4f3ef; color: #222; }
h1 { font-size: 1.4em; }
.sort button { margin-right: .4em; }
.sort button.active { font-weight: bold; }
#cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(520px, 1fr)); gap: 1em; margin-top: 1em; }
.card { background: #fff; border: 1px solid #ccc; border-radius: 6px; padding: 1em; }
.card h2 { margin: 0 0 .3em 0; font-size: 1.15em; }
.card .facts { margin: .2em 0 .6em 0; color: #555; }
.card audio { width: 100%; }
.card img { width: 100%; margin-top: .5em; border: 1px solid #eee; }
.card .links a { margin-right: 1em; }
.card .player-state { color: #666; }
)css";

// Reads each player's length once the browser knows it, marks a missing
// file, keeps any script error on the page for whoever checks it, and sorts
// the cards.
const char* const page_script = R"js(
"use strict";
const pageErrors = [];
window.addEventListener("error", (event) => {
  pageErrors.push(String(event.message));
  document.body.dataset.errors = pageErrors.join("; ");
});
for (const card of document.querySelectorAll(".card")) {
  const audio = card.querySelector("audio");
  const state = card.querySelector(".player-state");
  if (!audio) { state.textContent = "no converted audio file"; continue; }
  const show = () => {
    card.dataset.duration = audio.duration.toFixed(3);
    state.textContent = "player: " + audio.duration.toFixed(1) + " s";
  };
  if (audio.readyState >= 1) show(); else audio.addEventListener("loadedmetadata", show);
  audio.addEventListener("error", () => {
    card.dataset.missing = "yes";
    state.textContent = "audio file not found";
  });
}
let sortedBy = "name", ascending = true;
function sortCards(key) {
  ascending = key === sortedBy ? !ascending : true;
  sortedBy = key;
  const list = document.getElementById("cards");
  const cards = Array.from(list.querySelectorAll(".card"));
  const value = (card) => key === "name" ? card.dataset.name : parseFloat(card.dataset[key]);
  cards.sort((a, b) => {
    const x = value(a), y = value(b);
    if (key !== "name") {
      if (isNaN(x) || isNaN(y)) return isNaN(x) - isNaN(y);
      return ascending ? x - y : y - x;
    }
    return ascending ? x.localeCompare(y) : y.localeCompare(x);
  });
  for (const card of cards) list.appendChild(card);
  for (const button of document.querySelectorAll(".sort button"))
    button.classList.toggle("active", button.dataset.key === key);
}
for (const button of document.querySelectorAll(".sort button"))
  button.addEventListener("click", () => sortCards(button.dataset.key));
)js";

// For example, fixed(3.14159, 2) is "3.14".
std::string fixed(double value, int decimals) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Empty when the field is missing or is not a string, so callers treat both cases as absent.
std::string textOf(const JsonValue& report, const char* name) {
  const JsonValue* v = report.find(name);
  return v && v->kind == JsonValue::Kind::string ? v->text : std::string();
}

std::string card(const PageCard& c) {
  // data-loudness is left empty when loudness was not measured. The script reads it as NaN and
  // puts such cards after the measured ones in both sort directions.
  std::string out = "<article class=\"card\" data-name=\"" + xmlEscaped(c.name) + "\" data-length=\"" +
                    fixed(c.length_seconds, 3) + "\" data-loudness=\"" +
                    (c.loudness ? fixed(*c.loudness, 2) : std::string()) + "\">\n";
  out += "<h2>" + xmlEscaped(c.name) + "</h2>\n<p class=\"facts\">";
  if (!c.seed.empty()) out += "seed " + xmlEscaped(c.seed) + " \xC2\xB7 ";
  out += fixed(c.length_seconds, 1) + " s \xC2\xB7 ";
  out += c.loudness ? fixed(*c.loudness, 1) + " LUFS" : std::string("loudness not measured");
  out += " \xC2\xB7 <span class=\"player-state\"></span></p>\n";
  // Each optional element appears only when its file name is non-empty, and writeBatchPage clears
  // the names of files that are gone. The report link is always written.
  if (!c.audio_file.empty())
    out += "<audio controls preload=\"metadata\" src=\"" + xmlEscaped(linkTo(c.audio_file)) + "\"></audio>\n";
  if (!c.piano_roll.empty())
    out += "<a href=\"" + xmlEscaped(linkTo(c.piano_roll)) + "\"><img src=\"" + xmlEscaped(linkTo(c.piano_roll)) +
           "\" alt=\"piano roll of " + xmlEscaped(c.name) + "\"></a>\n";
  out += "<p class=\"links\">";
  if (!c.echo_link.empty()) out += "<a href=\"" + xmlEscaped(linkTo(c.echo_link)) + "\">echo file</a>";
  if (!c.midi_file.empty()) out += "<a href=\"" + xmlEscaped(linkTo(c.midi_file)) + "\">MIDI</a>";
  out += "<a href=\"" + xmlEscaped(linkTo(c.report_file)) + "\">report</a></p>\n</article>\n";
  return out;
}

}  // namespace

std::string linkTo(std::string_view path) {
  std::string out;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    // Percent-encodes every byte except ASCII letters, digits and -._~/. So "my song.wav" becomes
    // "my%20song.wav", and each byte of a non-ASCII character gets its own %XX. Callers then
    // XML-escape the result inside attributes.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~/").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned>(c));
      out += code;
    }
  }
  return out;
}

std::optional<PageCard> pageCard(const JsonValue& report, const std::string& report_file) {
  // Any JSON whose "report" field is not the song report kind, including JSON without that field,
  // gives no card.
  if (textOf(report, "report") != song_report_kind) return std::nullopt;
  PageCard c;
  c.name = textOf(report, "song");
  c.seed = textOf(report, "seed");
  // Length and loudness are taken only when they are JSON numbers. Otherwise length keeps its
  // PageCard default and loudness stays unset, which the card shows as not measured.
  if (const JsonValue* length = report.find("audio length (s)"); length && length->kind == JsonValue::Kind::number)
    c.length_seconds = length->number;
  if (const JsonValue* lufs = report.find("integrated loudness (LUFS)"); lufs && lufs->kind == JsonValue::Kind::number)
    c.loudness = lufs->number;
  c.audio_file = textOf(report, "audio file");
  c.piano_roll = textOf(report, "piano roll");
  c.midi_file = textOf(report, "midi file");
  c.echo_link = textOf(report, "echo link");
  c.report_file = report_file;
  return c;
}

std::string batchPage(std::vector<PageCard> cards, const std::string& title) {
  // Sorting by name makes the page independent of directory listing order, and stable_sort keeps
  // equal names in the order they came.
  std::stable_sort(cards.begin(), cards.end(), [](const PageCard& a, const PageCard& b) { return a.name < b.name; });
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                    xmlEscaped(title) + "</title>\n<style>" + page_style + "</style>\n</head>\n<body>\n<h1>" +
                    xmlEscaped(title) + "</h1>\n";
  out += "<p class=\"sort\">Sort by <button type=\"button\" data-key=\"name\" class=\"active\">name</button>"
         "<button type=\"button\" data-key=\"loudness\">loudness</button>"
         "<button type=\"button\" data-key=\"length\">length</button> \xC2\xB7 " +
         std::to_string(cards.size()) + (cards.size() == 1 ? " song" : " songs") + "</p>\n<main id=\"cards\">\n";
  for (const PageCard& c : cards) out += card(c);
  out += "</main>\n<script>" + std::string(page_script) + "</script>\n</body>\n</html>\n";
  return out;
}

void writeBatchPage(const std::string& audio_dir, const std::string& title) {
  std::vector<PageCard> cards;
  for (const std::string& entry : platform::listDirectory(audio_dir)) {
    // Only names ending in .json with at least one character before it are read, so a bare ".json"
    // is skipped.
    if (entry.size() <= 5 || entry.compare(entry.size() - 5, 5, ".json") != 0) continue;
    const std::string path = platform::join(audio_dir, entry);
    if (platform::isDirectory(path)) continue;
    const std::optional<JsonValue> report = parseJson(platform::readFile(path));
    // Unparsable JSON is skipped silently, so one bad file leaves the rest of the page intact.
    if (!report) continue;
    std::optional<PageCard> c = pageCard(*report, entry);
    if (!c) continue;
    // A song of an earlier run may have lost a file since.
    auto keep = [&](std::string& name) {
      // Names are checked relative to the folder, as linkTo's links are; a cleared name makes card
      // leave that element out.
      if (!name.empty() && !platform::exists(platform::join(audio_dir, name))) name.clear();
    };
    keep(c->audio_file);
    keep(c->piano_roll);
    keep(c->midi_file);
    cards.push_back(std::move(*c));
  }
  // Several processes may rebuild this page at once. The atomic write means the last rename wins
  // and no reader sees a half-written page.
  writeFileAtomically(platform::join(audio_dir, batch_page_name), batchPage(std::move(cards), title));
}

}  // namespace output
