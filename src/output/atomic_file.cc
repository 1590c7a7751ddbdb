/*
 * Writes files under a unique temporary name and renames them into place, so readers see either
 * the old file or the new one whole.
 */
#include "output/atomic_file.h"

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace output {

std::string partialName(const std::string& path) {
  // The counter is shared by every thread; being atomic, it keeps names unique within the process.
  static std::atomic<std::uint64_t> next_number{0};
  return path + ".part." + std::to_string(platform::processId()) + "." + std::to_string(next_number++);
}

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
