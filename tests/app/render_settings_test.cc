// The render settings a run reads from its environment.
#include "app/render_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#endif

#include "library/errors.h"

namespace app {
namespace {

// Sets (or, with nullptr, removes) an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { set(name, value); }
  ~ScopedEnv() { set(name_, nullptr); }

 private:
  static void set(const char* name, const char* value) {
#ifdef _WIN32
    // The C runtime's putenv cannot set an empty value; the system call can.
    SetEnvironmentVariableA(name, value);
#else
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
#endif
  }

  const char* name_;
};

TEST(RenderSettings, ComeFromTheEnvironment) {
  {
    const ScopedEnv path("CANTORIX_RENDER", nullptr);
    const ScopedEnv threads("CANTORIX_THREADS", nullptr);
    const output::RenderSettings settings = renderSettingsFromEnvironment();
    EXPECT_EQ(settings.path, output::RenderPath::fast);
    EXPECT_GE(settings.threads, 1);
  }
  {
    const ScopedEnv path("CANTORIX_RENDER", "reference");
    const ScopedEnv threads("CANTORIX_THREADS", "3");
    const output::RenderSettings settings = renderSettingsFromEnvironment();
    EXPECT_EQ(settings.path, output::RenderPath::reference);
    EXPECT_EQ(settings.threads, 3);
  }
  for (const char* bad : {"0", "-2", "two", "4x", "", "100000"}) {
    const ScopedEnv threads("CANTORIX_THREADS", bad);
    EXPECT_THROW(renderSettingsFromEnvironment(), library::InvalidArgument) << '"' << bad << '"';
  }
  const ScopedEnv path("CANTORIX_RENDER", "quick");
  EXPECT_THROW(renderSettingsFromEnvironment(), library::InvalidArgument);
}

}  // namespace
}  // namespace app
