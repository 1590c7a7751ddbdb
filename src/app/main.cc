// Program entry: answers "--help" and "--version", refuses other arguments,
// and otherwise hands the program path to the batch driver.
#include <iostream>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/batch.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  if (const auto status = app::answerArguments(args, std::cout, std::cerr)) return *status;
  return app::runBatch(argv[0] ? argv[0] : "", std::cout, std::cerr);
}
