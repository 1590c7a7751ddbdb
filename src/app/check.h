// "cantorix --check": every configuration of every "config in" folder read,
// its song's set-up drawn and its output settings read as a song would, but
// nothing composed, rendered or written.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_problems.h"

namespace app {

// What the check found in one configuration.
struct ConfigCheck {
  std::optional<config::Problem> error;   // what would stop its song
  std::vector<config::Problem> warnings;  // lines nothing reads; after an error, only clear misspellings
};

// Checks one configuration text: reads it, makes every draw of the song's
// set-up and reads every output setting, with a generator of its own.
ConfigCheck checkConfigText(std::string_view text);

// Checks every configuration of every "config in" folder of `base_dir` and
// prints each problem as "<folder>/<file>:<line>: error: ..." or
// "...: warning: ..." on `report` (no line number when no line is at
// fault). Returns 2 when a song would stop, 0 otherwise.
int checkConfigurations(const std::string& base_dir, std::ostream& report);

// checkConfigurations with the fatal path around it: a folder that cannot
// be listed ends the check with "Fatal error: exception ..." and status 2.
int runCheck(const std::string& base_dir, std::ostream& report);

}  // namespace app
