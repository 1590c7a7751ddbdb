#include "output/atomic_file.h"

#include "platform/platform.h"

namespace output {

std::string partialName(const std::string& path) { return path + ".part"; }

void writeFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string temporary = partialName(path);
  try {
    platform::writeBinaryFile(temporary, bytes.data(), bytes.size());
    platform::renameFile(temporary, path);
  } catch (...) {
    platform::removeFile(temporary);
    throw;
  }
}

}  // namespace output
