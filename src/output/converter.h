// The external converter: sox run directly, without a shell, to turn the raw
// files into the song's format. No text of a configuration or a file name
// ever passes through a command interpreter.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace output {

// What one conversion reads and writes.
struct ConversionJob {
  std::string converter_dir;
  std::string first_raw;   // first channel
  std::string second_raw;  // second channel, used only when stereo
  bool stereo = false;
  std::string input_options;   // inserted before each input file
  std::string output_options;  // inserted before the converted file
  std::string converted_path;  // where sox writes
  std::string final_path;      // the name the converted file takes once complete, named in reports
};

// The arguments of sox as separate words: repeatable mode first, so that
// the same song always converts to the same bytes; each raw file after its input
// format and the input options, the channel merge for two channels, then
// the output options and the converted file. Every option text is split at
// white space; paths are kept whole.
std::vector<std::string> soxArguments(const ConversionJob& job);

// sox (sox.exe on Windows) from the converter directory when it is there,
// else the bare name to be found on the PATH.
std::string soxProgram(const std::string& converter_dir);

enum class ConversionResult {
  converted,    // sox exited 0 and the converted file is there and not empty
  failed,       // sox ran, but gave no usable file
  not_started,  // sox could not be run at all
};

// Runs sox on the job and waits for it. A failure prints one line on `err`
// and is not an error of the program: the raw files remain the song's output.
ConversionResult runConverter(const ConversionJob& job, std::ostream& err);

}  // namespace output
