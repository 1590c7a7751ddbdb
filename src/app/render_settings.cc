/*
 * Turns the environment into the run's render settings. renderSettingsFromEnvironment starts from
 * the default settings with one thread per core, then each of CANTORIX_RENDER, CANTORIX_THREADS
 * and CANTORIX_CPU that is set overrides its own field, parsed by the helpers below; any value
 * they refuse throws InvalidArgument naming the variable.
 */
#include "app/render_settings.h"

#include <exception>
#include <string>

#include "library/errors.h"
#include "platform/platform.h"
#include "synth/render_kernels.h"

namespace app {
namespace {

constexpr int max_threads = 1024;  // far beyond any core count; refuses typing slips like 10000

int threadsFromText(const std::string& text) {
  int threads = 0;
  size_t used = 0;
  try {
    // std::stoi throws on text with no number or on a number out of int range; resetting used to 0
    // sends both cases into the single refusal below.
    threads = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // Trailing characters leave used short of the text's length, so "8x" (used 1, length 2) is
  // refused just like "0" or "2000".
  if (used == 0 || used != text.size() || threads < 1 || threads > max_threads)
    throw library::InvalidArgument("CANTORIX_THREADS: \"" + text + "\" is not a thread count from 1 to " +
                                   std::to_string(max_threads));
  return threads;
}

// The kernels of the level CANTORIX_CPU names, refused when this CPU cannot
// run them.
const synth::RenderKernels* kernelsFromText(const std::string& text) {
  for (const synth::CpuLevel level : {synth::CpuLevel::baseline, synth::CpuLevel::avx2, synth::CpuLevel::avx512}) {
    if (text != synth::cpuLevelName(level)) continue;
    const synth::RenderKernels* kernels = synth::kernelsFor(level);
    if (kernels == nullptr)
      throw library::InvalidArgument("CANTORIX_CPU: this CPU cannot run the \"" + text + "\" kernels");
    return kernels;
  }
  throw library::InvalidArgument("CANTORIX_CPU: \"" + text + "\" is none of \"baseline\", \"avx2\", \"avx512\"");
}

}  // namespace

output::RenderSettings renderSettingsFromEnvironment() {
  output::RenderSettings settings;
  settings.threads = platform::coreCount();
  if (const auto path = platform::environmentVariable("CANTORIX_RENDER")) {
    const std::string& text = *path;
    if (text == "reference")
      settings.path = output::RenderPath::reference;
    else if (text != "fast")
      throw library::InvalidArgument("CANTORIX_RENDER: \"" + text + "\" is neither \"fast\" nor \"reference\"");
  }
  if (const auto threads = platform::environmentVariable("CANTORIX_THREADS")) settings.threads = threadsFromText(*threads);
  if (const auto cpu = platform::environmentVariable("CANTORIX_CPU"))
    settings.kernels = kernelsFromText(*cpu);
  return settings;
}

}  // namespace app
