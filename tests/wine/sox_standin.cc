// A converter stand-in for the Windows tests, placed as sox\sox.exe. It
// reads its arguments from the wide-character command line (built with
// -municode, so wmain receives them as the system split them), records them,
// turns the raw files named in them into one WAV file and exits with the
// status the test chose.
//
// Beside itself it reads "standin-control.txt": the exit status on the first
// line, then "write" or "no-write" (whether to write the output file). It
// writes "standin-arguments.txt": every argument in UTF-8, each followed by
// a NUL byte, so that any text a name holds is recorded exactly.
//
// The raw inputs are the arguments that name existing files, the output is
// the last argument: 32-bit big-endian samples in, 32-bit little-endian PCM
// out, one channel per raw file.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t sample_rate = 44100;  // Hz
constexpr std::uint16_t bits_per_sample = 32;

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring ownFolder() {
  wchar_t path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::int32_t> readRaw(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  const std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::int32_t> samples;
  for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
    samples.push_back(static_cast<std::int32_t>((std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) |
                                                (std::uint32_t{b[i + 2]} << 8) | std::uint32_t{b[i + 3]}));
  return samples;
}

void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void writeWav(const std::wstring& path, const std::vector<std::vector<std::int32_t>>& channels) {
  const auto count = static_cast<std::uint16_t>(channels.size());
  std::size_t frames = channels.empty() ? 0 : channels.front().size();
  for (const auto& c : channels) frames = std::min(frames, c.size());
  const auto data_bytes = static_cast<std::uint32_t>(frames * count * 4);
  std::string wav = "RIFF";
  put(wav, 36 + data_bytes, 4);
  wav += "WAVEfmt ";
  put(wav, 16, 4);
  put(wav, 1, 2);  // integer PCM
  put(wav, count, 2);
  put(wav, sample_rate, 4);
  put(wav, sample_rate * count * 4, 4);
  put(wav, count * 4u, 2);
  put(wav, bits_per_sample, 2);
  wav += "data";
  put(wav, data_bytes, 4);
  for (std::size_t i = 0; i < frames; ++i)
    for (const auto& c : channels) put(wav, static_cast<std::uint32_t>(c[i]), 4);
  std::ofstream(path.c_str(), std::ios::binary) << wav;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = ownFolder();
  std::string recorded;
  for (int i = 1; i < argc; ++i) recorded += narrow(argv[i]) + '\0';
  std::ofstream((folder + L"standin-arguments.txt").c_str(), std::ios::binary) << recorded;

  int status = 0;
  std::string write = "write";
  std::ifstream control((folder + L"standin-control.txt").c_str());
  control >> status >> write;

  if (write == "write" && argc > 1) {
    std::vector<std::vector<std::int32_t>> channels;
    for (int i = 1; i + 1 < argc; ++i)
      if (isFile(argv[i])) channels.push_back(readRaw(argv[i]));
    writeWav(argv[argc - 1], channels);
  }
  return status;
}
