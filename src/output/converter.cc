#include "output/converter.h"

#include <sstream>
#include <string_view>

#include "library/audio.h"
#include "platform/platform.h"

namespace output {
namespace {

constexpr std::string_view channel_merge = "--combine merge ";
// Repeatable mode: sox seeds its dither and the Ogg stream serial number
// from a fixed value, so the same raw files always give the same bytes.
constexpr std::string_view repeatable_mode = "-R";
constexpr int exit_not_executable = 127;  // the status of a child that could not run the program

// The raw files' format: the song's sample rate, signed 32-bit integers,
// big-endian, one channel.
std::string inputFormat() {
  return "-r " + std::to_string(library::sample_rate_hz) + " -e signed-integer -B -b 32 -c 1 ";
}

void appendWords(std::vector<std::string>& words, std::string_view text) {
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
}

}  // namespace

std::vector<std::string> soxArguments(const ConversionJob& job) {
  std::vector<std::string> args;
  args.emplace_back(repeatable_mode);
  const std::string input_format = inputFormat();
  appendWords(args, input_format);
  appendWords(args, job.input_options);
  args.push_back(job.first_raw);
  if (job.stereo) {
    appendWords(args, input_format);
    appendWords(args, job.input_options);
    args.push_back(job.second_raw);
    appendWords(args, channel_merge);
  }
  appendWords(args, job.output_options);
  args.push_back(job.converted_path);
  return args;
}

std::string soxProgram(const std::string& converter_dir) {
  const std::string name = "sox" + std::string(platform::executable_suffix);
  const std::string local = platform::join(converter_dir, name);
  return platform::exists(local) && !platform::isDirectory(local) ? local : name;
}

ConversionResult runConverter(const ConversionJob& job, std::ostream& err) {
  const std::string program = soxProgram(job.converter_dir);
  const int status = platform::runProgram(program, soxArguments(job));
  if (status == -1 || status == exit_not_executable) {
    err << "applying sox: could not run " << program << " (install sox, or place it in " << job.converter_dir
        << "); the raw audio is kept\n";
    err.flush();
    return ConversionResult::not_started;
  }
  if (status != 0 || platform::fileSize(job.converted_path) <= 0) {
    err << "applying sox: conversion to " << (job.final_path.empty() ? job.converted_path : job.final_path) << " failed (sox exit status " << status
        << "); the raw audio is kept\n";
    err.flush();
    return ConversionResult::failed;
  }
  return ConversionResult::converted;
}

}  // namespace output
