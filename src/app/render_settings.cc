#include "app/render_settings.h"

#include <exception>
#include <string>

#include "library/errors.h"
#include "platform/platform.h"

namespace app {
namespace {

constexpr int max_threads = 1024;  // far beyond any core count; refuses typing slips like 10000

int threadsFromText(const std::string& text) {
  int threads = 0;
  size_t used = 0;
  try {
    threads = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || threads < 1 || threads > max_threads)
    throw library::InvalidArgument("CANTORIX_THREADS: \"" + text + "\" is not a thread count from 1 to " +
                                   std::to_string(max_threads));
  return threads;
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
  return settings;
}

}  // namespace app
