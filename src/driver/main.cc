// Program entry: hands the program path to the batch driver.
#include <iostream>

#include "driver/batch.h"

int main(int /*argc*/, char** argv) {
  return driver::runBatch(argv[0] ? argv[0] : "", std::cout, std::cerr);
}
