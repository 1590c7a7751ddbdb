// Program entry: answers "--help" and "--version", refuses unknown arguments,
// checks the configurations for "--check", and otherwise hands the program
// path to the batch driver.
#include <iostream>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/batch.h"
#include "app/check.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  app::RunOptions options;
  if (const auto status = app::answerArguments(args, std::cout, std::cerr, options)) return *status;
  const std::string argv0 = argc > 0 && argv[0] ? argv[0] : "";
  if (options.check) return app::runCheck(platform::programDirectory(argv0), std::cerr);
  return app::runBatch(argv0, std::cout, std::cerr);
}
