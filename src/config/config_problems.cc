/*
 * Turns a configuration table that a song has read into messages for the user. Looked-up keys are
 * cut to line names by dropping their last digit. Each unread line is compared with those names by
 * an edit distance that ignores letter case and counts a swap of neighbours as one edit, so that a
 * misspelling can be suggested. A failure is recognised by its kind and the shape of its message,
 * then placed at the line whose key it names.
 */
#include "config/config_problems.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "library/helpers.h"

namespace config {
namespace {

constexpr std::string_view audio_format_name = "audio format";

bool endsInDigit(const std::string& key) {
  return !key.empty() && std::isdigit(static_cast<unsigned char>(key.back())) != 0;
}

// The line name of a stored or looked-up key: the key without its last
// digit, the value index of the first ten values.
std::string nameOfKey(const std::string& key) { return endsInDigit(key) ? key.substr(0, key.size() - 1) : key; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits (insert, delete, replace, swap of neighbours) that turn a into b,
// letter case aside.
size_t editDistance(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  // d[i][j] holds the edits between the first i letters of a and the first j letters of b, so
  // memory grows with the product of the two lengths.
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours costs one edit rather than two: "dealy" against "delay" gives 1.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

// A misspelling changes a few letters: one edit in five, at least one and
// at most four.
constexpr size_t most_edits = 4;
// Worked: "note delay" has 10 letters and allows 2 edits. A 3-letter name gives 0, which is raised
// to 1. Any name of 20 letters or more allows 4.
size_t closeEnough(const std::string& name) { return std::clamp<size_t>(name.size() / 5, 1, most_edits); }

// "mod decay 3" and "mod decay 1" are two keys, not a misspelling of one.
bool differOnlyInNumbers(const std::string& a, const std::string& b) {
  // Equal lengths, and at each place the same character or two digits: "mod decay 3" and "mod
  // decay 1" match, "mod decay 12" and "mod decay 1" do not.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool digits = std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[i]));
    if (a[i] != b[i] && !digits) return false;
  }
  return true;
}

bool lineWasRead(const ConfigTable& table, const ConfigLine& line) {
  // A line counts as read when any one of its value keys was looked up.
  for (int k = 0; k < line.value_count; ++k)
    if (table.wasLookedUp(line.name + std::to_string(k))) return true;
  return false;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// "a;b; c" written as the reader wants it: "a; b; c".
std::string withSeparators(std::string_view text) {
  std::string out;
  size_t begin = 0;
  while (true) {
    const size_t semicolon = text.find(';', begin);
    // When no semicolon is left, the length npos - begin reaches past the end, so the last piece
    // is the rest of the text.
    const std::string piece = trimmed(text.substr(begin, semicolon - begin));
    // Empty pieces are dropped: "length (s);90;;150" becomes "length (s); 90; 150".
    if (!piece.empty()) out += (out.empty() ? "" : "; ") + piece;
    if (semicolon == std::string_view::npos) return out;
    begin = semicolon + 1;
  }
}

std::string notAKey(const std::string& name, const std::string& nearest) {
  std::string message = "'" + name + "' is not a key";
  return message + (nearest.empty() ? " and is ignored" : "; did you mean '" + nearest + "'?");
}

// The unread line that most likely misspells a missing name, 0 when none does.
int misspellingOf(const std::string& missing, const ConfigTable& table) {
  for (const ConfigLine& line : table.lines())
    if (!lineWasRead(table, line) && nearestName(line.name, {missing}) == missing) return line.number;
  return 0;
}

const ConfigLine* lineNumbered(const ConfigTable& table, int number) {
  for (const ConfigLine& line : table.lines())
    if (line.number == number) return &line;
  return nullptr;
}

Problem missingName(const std::string& name, const std::string& example, const ConfigTable& table,
                    const std::string& after_example = "") {
  // The number came from the table's own lines, so lineNumbered finds that line here.
  if (const int line = misspellingOf(name, table))
    return {line, notAKey(lineNumbered(table, line)->name, name) + " ('" + name + "' is needed)"};
  return {0, "'" + name + "' is missing: add a line such as '" + example + "'" + after_example};
}

// The visible line of a name: the newest line that gave its first or second value.
int lineOfName(const std::string& name, const ConfigTable& table) {
  // lineOf gives 0 for a key never stored, so a name with neither value yields 0, the file as a
  // whole.
  return std::max(table.lineOf(name + "0"), table.lineOf(name + "1"));
}

// The text of `not a number: "0,5" (key "note delay1")`, and the key.
bool splitConversionFailure(const std::string& message, std::string& text, std::string& key) {
  // For the example above, the text starts three characters after the opening quote marker and the
  // key eight after the last key marker, ending two before the closing quote and parenthesis.
  // rfind takes the last marker even when the text holds one too.
  const size_t text_start = message.find(": \"");
  const size_t key_start = message.rfind("\" (key \"");
  if (text_start == std::string::npos || key_start == std::string::npos || key_start < text_start + 3) return false;
  if (message.size() < key_start + 10 || message.compare(message.size() - 2, 2, "\")") != 0) return false;
  text = message.substr(text_start + 3, key_start - (text_start + 3));
  key = message.substr(key_start + 8, message.size() - 2 - (key_start + 8));
  return true;
}

}  // namespace

std::vector<std::string> namesRead(const ConfigTable& table) {
  std::set<std::string> names;
  for (const std::string& key : table.lookedUpKeys())
    if (endsInDigit(key)) names.insert(nameOfKey(key));
  return {names.begin(), names.end()};
}

std::string nearestName(const std::string& name, const std::vector<std::string>& known) {
  std::string best;
  // Starting one past the limit accepts only distances within it. Each closer candidate lowers the
  // bar, and the strict comparison keeps the first of equally close candidates.
  size_t best_distance = closeEnough(name) + 1;
  for (const std::string& candidate : known) {
    // The identity test is case-sensitive, so a name differing only in letter case is still
    // offered, at distance 0.
    if (candidate == name || differOnlyInNumbers(name, candidate)) continue;
    // Names that differ more in length than in allowed edits are not
    // compared; a long comment line then costs nothing.
    const size_t length_gap = name.size() > candidate.size() ? name.size() - candidate.size()
                                                               : candidate.size() - name.size();
    if (length_gap >= best_distance) continue;
    const size_t distance = editDistance(name, candidate);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::vector<Problem> unreadLines(const ConfigTable& table, bool misspellings_only) {
  const std::vector<std::string> known = namesRead(table);
  std::vector<Problem> problems;
  for (const ConfigLine& line : table.lines()) {
    if (lineWasRead(table, line)) continue;
    const std::string nearest = nearestName(line.name, known);
    if (!misspellings_only || !nearest.empty()) problems.push_back({line.number, notAKey(line.name, nearest)});
  }
  for (const IgnoredLine& line : table.ignoredLines()) {
    // The intended name is the text before the first semicolon, trimmed: "length (s);90;150" gives
    // "length (s)".
    const std::string name = trimmed(std::string_view(line.text).substr(0, line.text.find(';')));
    const bool names_a_key = std::find(known.begin(), known.end(), name) != known.end();
    if (!names_a_key && nearestName(name, known).empty()) continue;  // a comment, most likely
    problems.push_back({line.number, "'" + line.text +
                                         "' is ignored: values are separated by a semicolon and a space ('" +
                                         withSeparators(line.text) + "')"});
  }
  // Ignored lines are added after all unread ones. A stable sort by line merges both into one line
  // order, keeping equal lines as added.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  return problems;
}

Problem describeFailure(const library::ProgramError& error, const ConfigTable& table) {
  const std::string& message = error.message();
  if (dynamic_cast<const library::NotFound*>(&error) != nullptr) {
    // A NotFound message is the key itself. Dropping its index turns "audio format0" into "audio
    // format", which gets an example naming the formats.
    const std::string name = nameOfKey(message);
    if (name == audio_format_name) return missingName(name, name + "; flac", table, " (or ogg, mp3, wav, raw)");
    return missingName(name, name + "; value", table);
  }
  if (dynamic_cast<const library::ConfigError*>(&error) != nullptr) {
    // A range with a bound missing is named alone, after both were asked for.
    if (table.wasLookedUp(message + "1")) {
      if (const int line = lineOfName(message, table))
        return {line, "'" + message + "' needs two values, a low and a high bound: '" + message + "; low; high'"};
      return missingName(message, message + "; low; high", table);
    }
    // Other messages read "name: reason". The line is the newest of the name's first two value
    // keys and the name as an exact key, or 0 when there is no colon.
    const size_t colon = message.find(": ");
    const std::string name = message.substr(0, colon);
    const int line = colon == std::string::npos ? 0 : std::max(lineOfName(name, table), table.lineOf(name));
    return {line, message};
  }
  std::string text, key;
  if (dynamic_cast<const library::Failure*>(&error) != nullptr && splitConversionFailure(message, text, key)) {
    // rfind from position 0 tests that the message begins with "not an integer".
    const bool whole = message.rfind("not an integer", 0) == 0;
    Problem problem{table.lineOf(key),
                    std::string("'") + nameOfKey(key) + "': '" + text + "' is not a " +
                        (whole ? "whole number" : "number")};
    std::string with_point = text;
    // A decimal comma gets a hint only for a float, and only when the text with points parses:
    // "0,5" becomes "0.5".
    std::replace(with_point.begin(), with_point.end(), ',', '.');
    if (!whole && with_point != text && library::parseFloat(with_point))
      problem.message += "; write decimals with a point: '" + with_point + "'";
    return problem;
  }
  return {0, error.printed()};
}

}  // namespace config
