// The render settings a run reads from its environment.
#include "app/render_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

#include "library/errors.h"
#include "synth/render_kernels.h"

namespace app {
namespace {

// Sets (or, with nullptr, removes) an environment variable for one test.
class ScopedEnv {
 public:
  // The variable is changed at construction; the destructor removes it, whatever value it held
  // before the test.
  ScopedEnv(const char* name, const char* value) : name_(name) { set(name, value); }
  ~ScopedEnv() { set(name_, nullptr); }

 private:
  static void set(const char* name, const char* value) {
#ifdef _WIN32
    // The C runtime's putenv cannot set an empty value; the system call can.
    SetEnvironmentVariableA(name, value);
#else
    // A null value removes the variable; `setenv` with 1 overwrites any existing value.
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
    // With both variables unset, the defaults are the fast path and at least one thread.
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
  // Zero, negative, non-numeric, trailing text, empty and very large counts are all refused; the
  // quotes make the empty case visible in a failure.
  for (const char* bad : {"0", "-2", "two", "4x", "", "100000"}) {
    const ScopedEnv threads("CANTORIX_THREADS", bad);
    EXPECT_THROW(renderSettingsFromEnvironment(), library::InvalidArgument) << '"' << bad << '"';
  }
  // An unknown path name is refused.
  const ScopedEnv path("CANTORIX_RENDER", "quick");
  EXPECT_THROW(renderSettingsFromEnvironment(), library::InvalidArgument);
}

TEST(RenderSettings, NameTheCpuLevelOfTheKernelsOrRefuseOneThisCpuLacks) {
  {
    const ScopedEnv cpu("CANTORIX_CPU", nullptr);
    // Addresses are compared, so the default must be the very table `bestKernels` returns.
    EXPECT_EQ(renderSettingsFromEnvironment().kernels, &synth::bestKernels());
  }
  for (const synth::CpuLevel level : {synth::CpuLevel::baseline, synth::CpuLevel::avx2, synth::CpuLevel::avx512}) {
    const char* name = synth::cpuLevelName(level);
    const ScopedEnv cpu("CANTORIX_CPU", name);
    // A null table marks a level this CPU cannot run; choosing it must throw with "cannot run" in
    // the message.
    if (synth::kernelsFor(level) == nullptr) {
      try {
        renderSettingsFromEnvironment();
        ADD_FAILURE() << name << " accepted on a CPU that lacks it";
      } catch (const library::InvalidArgument& e) {
        EXPECT_NE(std::string(e.what()).find("cannot run"), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(renderSettingsFromEnvironment().kernels, synth::kernelsFor(level)) << name;
      // The chosen table carries the level's own name.
      EXPECT_EQ(std::string(renderSettingsFromEnvironment().kernels->name), name);
    }
  }
  // Names match exactly: an empty value, a different case, an unknown level or a trailing space is
  // refused.
  for (const char* bad : {"", "AVX2", "sse2", "avx512 "}) {
    const ScopedEnv cpu("CANTORIX_CPU", bad);
    EXPECT_THROW(renderSettingsFromEnvironment(), library::InvalidArgument) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace app
