// What a user should hear about a configuration once a song has read it:
// the lines nothing read (misspelled keys, lines without a space after a
// semicolon) and, for a failure, the line at fault with a message that says
// what to change.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "library/errors.h"

namespace config {

// A message about one configuration, placed at a line of it (line 0: the
// file as a whole).
struct Problem {
  int line = 0;
  std::string message;
  bool operator==(const Problem&) const = default;
};

// The names of the lines the song read: every key looked up that ends in a
// value index, without that index.
std::vector<std::string> namesRead(const ConfigTable& table);

// The name among `known` closest to `name` (letter case aside) when it is
// close enough to be a misspelling of it, and neither `name` itself nor a
// name that differs from it only in its numbers; empty otherwise.
std::string nearestName(const std::string& name, const std::vector<std::string>& known);

// Every line none of whose values was looked up, and every line ignored for
// want of a space after its semicolon that names a key the song read (or
// nearly does), in line order. Call it once the song has read everything
// it will read. A song stopped early has not: `misspellings_only` then
// keeps only the lines close to a key it did read.
std::vector<Problem> unreadLines(const ConfigTable& table, bool misspellings_only = false);

// The line a failure comes from and what the user can do about it. A
// missing key points at the unread line that misspells it, when there is one.
Problem describeFailure(const library::ProgramError& error, const ConfigTable& table);

}  // namespace config
