// Program entry: answers "--help" and "--version", refuses other arguments,
// and otherwise hands the program path to the batch driver.
#include <iostream>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/batch.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::setUpConsole();
  const std::vector<std::string> command = platform::commandArguments(argc, argv);
  const std::vector<std::string> args(command.begin() + (command.empty() ? 0 : 1), command.end());
  if (const auto status = app::answerArguments(args, std::cout, std::cerr)) return *status;
  return app::runBatch(command.empty() ? "" : command.front(), std::cout, std::cerr);
}
