// The numbers a new seed is mixed from, the same on every system but for the
// process id each system gives: two draws of the random device, the wall
// clock and the steady clock in nanoseconds, and the process id.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace platform {

inline std::vector<std::int64_t> entropyWithProcessId(std::int64_t process_id) {
  std::random_device device;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto steady = std::chrono::steady_clock::now().time_since_epoch();
  return {static_cast<std::int64_t>(device()), static_cast<std::int64_t>(device()),
          std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
          std::chrono::duration_cast<std::chrono::nanoseconds>(steady).count(), process_id};
}

}  // namespace platform
