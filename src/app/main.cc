// Program entry: answers "--help" and "--version", refuses wrong arguments,
// checks the configurations for "--check", and otherwise hands the program
// path and the batch options to the batch driver.
#include <iostream>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/batch.h"
#include "app/check.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::setUpConsole();
  const std::vector<std::string> command = platform::commandArguments(argc, argv);
  const std::vector<std::string> args(command.begin() + (command.empty() ? 0 : 1), command.end());
  const app::ParsedArguments parsed = app::parseArguments(args, std::cout, std::cerr);
  if (parsed.exit_status) return *parsed.exit_status;
  const std::string argv0 = command.empty() ? "" : command.front();
  if (parsed.options.check)
    return app::runCheck(parsed.options.dir.empty() ? platform::programDirectory(argv0) : parsed.options.dir, std::cerr);
  return app::runBatch(argv0, parsed.options, std::cout, std::cerr);
}
