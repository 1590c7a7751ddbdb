// Shared pieces of the output tests: scratch folders, stand-in converters
// and a reader of the converted WAV files.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace output::testing_support {

namespace fs = std::filesystem;

// A fresh folder, removed with its contents at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device device;
    path_ = fs::path(::testing::TempDir()) / ("cantorix-output-" + std::to_string(device()));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The names of the temporary files (".part." and a writer's numbers) left in
// a folder: none should outlive the write that made it.
inline std::vector<std::string> partialFilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".part.") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The sox of the PATH and the shell-script stand-ins belong to the POSIX
// tests; the Windows suite leaves those tests out.
#ifndef _WIN32
// True when an executable named sox is on the PATH.
inline bool soxOnPath() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "sox";
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Writes an executable shell script named sox into `dir`.
inline void writeFakeSox(const fs::path& dir, const std::string& body) {
  fs::create_directories(dir);
  const fs::path script = dir / "sox";
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(script, fs::perms::owner_all);
}
#endif

inline std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct WavInfo {
  int channels = 0;
  int bits = 0;
  std::int64_t frames = 0;  // samples per channel
};

// The channel count and length of a RIFF WAV file, read from its chunks.
inline WavInfo readWavInfo(const std::string& path) {
  const std::vector<unsigned char> b = readBytes(path);
  auto le16 = [&](size_t at) { return static_cast<int>(b[at] | (b[at + 1] << 8)); };
  auto le32 = [&](size_t at) {
    return static_cast<std::int64_t>(b[at]) | (static_cast<std::int64_t>(b[at + 1]) << 8) |
           (static_cast<std::int64_t>(b[at + 2]) << 16) | (static_cast<std::int64_t>(b[at + 3]) << 24);
  };
  WavInfo info;
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return info;
  size_t at = 12;
  std::int64_t data_bytes = -1;
  while (at + 8 <= b.size()) {
    const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    const std::int64_t size = le32(at + 4);
    if (id == "fmt ") {
      info.channels = le16(at + 10);
      info.bits = le16(at + 22);
    } else if (id == "data") {
      data_bytes = size;
    }
    at += 8 + static_cast<size_t>(size) + static_cast<size_t>(size % 2);
  }
  if (info.channels > 0 && info.bits > 0 && data_bytes >= 0)
    info.frames = data_bytes / (info.channels * (info.bits / 8));
  return info;
}

}  // namespace output::testing_support
