/*
 * Tests reading configuration text into a ConfigTable and drawing values through Config.
 * readConfig splits each line on "; ", stores the value pieces under the key plus a value index,
 * echoes accepted lines and uses a random seed line to seed the shared Random. Config then looks
 * up single values or draws ranges from that same Random and logs each draw. Every draw advances
 * the generator, so tests copy the Random before a draw and replay the expected call on the copy.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "library/errors.h"
#include "library/helpers.h"

namespace config {
namespace {

// Reads configuration text with a fixed entropy source, keeping the echo.
struct Reading {
  std::string echo;
  library::Random rng;
  ConfigTable table;

  // The entropy list is consulted only when a seed line asks for "random".
  explicit Reading(std::string_view text, std::vector<std::int64_t> noise = {11, 22}) {
    table = readConfig(
        text, [this](std::string_view s) { echo += s; }, rng, [noise] { return noise; });
  }
};

// A song's draws over a configuration, with the log kept.
struct Draws {
  std::ostringstream out;
  library::Log log{out};
  library::Random rng;
  Config config;

  explicit Draws(std::string_view text)
      : config(readConfig(
                   text, [](std::string_view) {}, rng, [] { return std::vector<std::int64_t>{1}; }),
               rng, log) {}
};

TEST(ReadConfig, StoresValuesUnderIndexedKeys) {
  Reading r("length (s); 90; 150\n");
  // Index 0 of "length (s)" holds "90"; nothing is stored under the bare name.
  ASSERT_NE(r.table.lookup("length (s)0"), nullptr);
  EXPECT_EQ(*r.table.lookup("length (s)0"), "90");
  EXPECT_EQ(*r.table.lookup("length (s)1"), "150");
  EXPECT_EQ(r.table.lookup("length (s)2"), nullptr);
  EXPECT_EQ(r.table.lookup("length (s)"), nullptr);
}

TEST(ReadConfig, IgnoresLinesWithFewerThanTwoPiecesAndEchoesTheRest) {
  const std::string text =
      "# a comment without the separator\n"
      "a;b\n"
      "note\n"
      "\n"
      "name only; \n"
      "a; ; b\n"
      "x; 1; 2\n"
      "  spaced ; 3;  4\n";
  // "a;b" lacks "; ", "name only; " keeps only one non-empty piece, and "a; ; b" drops its empty
  // piece, so b becomes a0; spaces other than the separator's stay, giving key "  spaced " and
  // value " 4".
  Reading r(text);
  EXPECT_EQ(r.echo, "a; ; b\nx; 1; 2\n  spaced ; 3;  4\n");
  EXPECT_EQ(*r.table.lookup("a0"), "b");
  EXPECT_EQ(r.table.lookup("a1"), nullptr);
  EXPECT_EQ(r.table.lookup("a;b0"), nullptr);
  EXPECT_EQ(*r.table.lookup("  spaced 1"), " 4");
}

TEST(ReadConfig, ANewerLineHidesOnlyTheIndicesItGives) {
  // The second line sets only index 0, so a1 still reads 2 from the first.
  Reading r("a; 1; 2\na; 5\n");
  EXPECT_EQ(*r.table.lookup("a0"), "5");
  EXPECT_EQ(*r.table.lookup("a1"), "2");
}

TEST(ReadConfig, StripsACarriageReturnBeforeTheLineFeed) {
  Reading r("x; 1; 2\r\ny; 3; 4\r\nz; 5; 6");
  EXPECT_EQ(*r.table.lookup("x1"), "2");
  EXPECT_EQ(*r.table.lookup("y1"), "4");
  EXPECT_EQ(*r.table.lookup("z1"), "6");
  // The echo ends every line with "\n", even the last, which had none.
  EXPECT_EQ(r.echo, "x; 1; 2\ny; 3; 4\nz; 5; 6\n");
}

TEST(ReadConfig, AFixedSeedIsEchoedUnchangedAndSeedsFromItsIntegers) {
  // The seed line is stored nowhere in the table and seeds the generator from 1, 2 and 3.
  Reading r("random seed; 1; 2; 3\nx; 1; 2\n");
  EXPECT_EQ(r.echo, "random seed; 1; 2; 3\nx; 1; 2\n");
  EXPECT_EQ(r.table.lookup("random seed0"), nullptr);
  library::Random expected;
  const std::int64_t seed[] = {1, 2, 3};
  expected.init(seed);
  EXPECT_EQ(r.rng.next64(), expected.next64());
}

TEST(ReadConfig, ARandomSeedIsDrawnAfterEntropyAndEchoedLastElementFirstDrawn) {
  Reading r("random seed; random\n", {5, 6, 7});
  // The seed comes from three draws after initialising from the entropy,
  // the first draw becoming the last element.
  library::Random noise;
  const std::int64_t noise_seed[] = {5, 6, 7};
  noise.init(noise_seed);
  // Three uniformInt(1000000000) draws from a generator seeded with the entropy; the echo lists
  // them last-first.
  const std::int64_t d0 = noise.uniformInt(1000000000);
  const std::int64_t d1 = noise.uniformInt(1000000000);
  const std::int64_t d2 = noise.uniformInt(1000000000);
  EXPECT_EQ(r.echo, "random seed; " + std::to_string(d2) + "; " + std::to_string(d1) + "; " + std::to_string(d0) + "\n");

  // Reading the echo back seeds the generator the same way.
  Reading again(r.echo, {99});
  EXPECT_EQ(again.echo, r.echo);
  EXPECT_EQ(again.rng.next64(), r.rng.next64());
}

TEST(ReadConfig, WithoutASeedLineTheGeneratorIsUntouched) {
  Reading r("x; 1; 2\n");
  EXPECT_EQ(r.rng.next64(), library::Random().next64());
}

TEST(ReadConfig, AMalformedSeedFailsAndKeepsTheEchoWrittenBefore) {
  std::string echo;
  library::Random rng;
  EXPECT_THROW(readConfig(
                   "x; 1; 2\nrandom seed; 1; two\ny; 3; 4\n", [&echo](std::string_view s) { echo += s; }, rng,
                   [] { return std::vector<std::int64_t>{}; }),
               library::Failure);
  // Reading stops at the failing seed line: the line before it was echoed and the line after was
  // not.
  EXPECT_EQ(echo, "x; 1; 2\n");
}

TEST(ConfigLookups, GetFailsOnAMissingKeyAndTryGetFallsBack) {
  Draws d("audio format; flac\n");
  EXPECT_EQ(d.config.get("audio format0"), "flac");
  EXPECT_EQ(d.config.tryGet("raw volume0", "19"), "19");
  try {
    d.config.get("audio format1");
    FAIL();
  } catch (const library::NotFound& e) {
    EXPECT_EQ(e.printed(), "Not_found(\"audio format1\")");
  }
  // Lookups leave the log empty; only draws write to it.
  EXPECT_EQ(d.out.str(), "");  // lookups never log
}

TEST(ConfigLookups, SingleValuesConvertWithTheKeyNamedOnFailure) {
  Draws d("raw volume; loud\nchannels; 2\n");
  EXPECT_EQ(d.config.tryGetInt("channels0", "1"), 2);
  EXPECT_EQ(d.config.tryGetFloat("missing0", "0.5"), 0.5);
  try {
    d.config.tryGetFloat("raw volume0", "19");
    FAIL();
  } catch (const library::Failure& e) {
    EXPECT_EQ(e.printed(), "Failure(\"not a number: \\\"loud\\\" (key \\\"raw volume0\\\")\")");
  }
}

TEST(ConfigDraws, GetRangeDrawsOneFloatBetweenTheBoundsAndLogsIt) {
  Draws d("length (s); 90; 150\n");
  // The copy lets the test replay the exact call getRange makes on the same generator state.
  library::Random copy = d.rng;
  const double v = d.config.getRange("length (s)");
  EXPECT_EQ(v, copy.randomFloatRange(90, 150));
  EXPECT_GE(v, 90.0);
  EXPECT_LT(v, 150.0);
  EXPECT_EQ(d.out.str(), "length (s) = " + library::soff(v) + "\n");
}

TEST(ConfigDraws, EqualBoundsStillMakeTheirDraw) {
  Draws d("v; 5; 5\n");
  library::Random copy = d.rng;
  // Equal bounds still consume one uniformFloat, so later draws stay in step; soff prints 5 as
  // "5.".
  EXPECT_EQ(d.config.getRange("v"), 5.0);
  copy.uniformFloat();
  EXPECT_EQ(d.rng.raw(), copy.raw());
  EXPECT_EQ(d.out.str(), "v = 5.\n");
}

TEST(ConfigDraws, AnUpperBoundBelowTheLowerOneStillGivesAValueBetweenThem) {
  Draws d("v; 10; 2\n");
  // With bounds 10 and 2 the value lands in (2, 10], as low + u * (high - low) for u in [0, 1)
  // would give.
  const double v = d.config.getRange("v");
  EXPECT_LE(v, 10.0);
  EXPECT_GT(v, 2.0);
}

TEST(ConfigDraws, GetIntRangeIncludesBothBounds) {
  Draws d("n; 3; 5\n");
  int seen[3] = {0, 0, 0};
  // 300 draws over three values expect about 100 each; the threshold of 60 leaves room for chance.
  for (int i = 0; i < 300; ++i) {
    const int v = d.config.getIntRange("n");
    ASSERT_GE(v, 3);
    ASSERT_LE(v, 5);
    ++seen[v - 3];
  }
  for (int count : seen) EXPECT_GT(count, 60);
  EXPECT_EQ(d.out.str().substr(0, 4), "n = ");
}

TEST(ConfigDraws, GetIntRangeUsesOneUniformIntegerOverTheSpan) {
  Draws d("n; -2; 7\n");
  library::Random copy = d.rng;
  // -2 to 7 holds 10 integers, so the draw is one uniformInt(10) offset by -2.
  EXPECT_EQ(d.config.getIntRange("n"), -2 + copy.uniformInt(10));
}

TEST(ConfigDraws, GetLogRangeDrawsLogUniformly) {
  Draws d("f; 10; 1000\n");
  library::Random copy = d.rng;
  const double u = copy.uniformFloat();
  // Log-uniform: 10 * (1000 / 10)^u for one uniform u.
  EXPECT_EQ(d.config.getLogRange("f"), 10 * std::exp(u * std::log(1000.0 / 10)));
}

TEST(ConfigDraws, AMissingBoundIsAConfigErrorNamingTheRange) {
  Draws d("length (s); 90\n");
  // Both float draws reject a one-bound line with the range's name, before any draw or log.
  for (auto draw : {&Config::getRange, &Config::getLogRange}) {
    try {
      (d.config.*draw)("length (s)");
      FAIL();
    } catch (const library::ConfigError& e) {
      EXPECT_EQ(e.printed(), "Main.Config_error(\"length (s)\")");
    }
  }
  EXPECT_THROW(d.config.getIntRange("absent"), library::ConfigError);
  EXPECT_EQ(d.out.str(), "");
}

TEST(ConfigDraws, MalformedBoundsFailNamingKeyAndText) {
  struct Case {
    const char* text;
    const char* printed;
  };
  // nan, inf and 1e999 are refused like text, and a number followed by letters fails as a whole.
  const Case cases[] = {
      {"v; 1; abc\n", "Failure(\"not a number: \\\"abc\\\" (key \\\"v1\\\")\")"},
      {"v; 12abc; 3\n", "Failure(\"not a number: \\\"12abc\\\" (key \\\"v0\\\")\")"},
      {"v; nan; 3\n", "Failure(\"not a number: \\\"nan\\\" (key \\\"v0\\\")\")"},
      {"v; 1; inf\n", "Failure(\"not a number: \\\"inf\\\" (key \\\"v1\\\")\")"},
      {"v; 1; 1e999\n", "Failure(\"not a number: \\\"1e999\\\" (key \\\"v1\\\")\")"},
  };
  for (const auto& c : cases) {
    Draws d(c.text);
    try {
      d.config.getRange("v");
      FAIL() << c.text;
    } catch (const library::Failure& e) {
      EXPECT_EQ(e.printed(), c.printed);
    }
  }
}

TEST(ConfigDraws, BadIntegerRangesAreConfigErrorsNamingTheKey) {
  // Reversed bounds, a span of 1073741824 integers and a bound beyond int each fail without making
  // a draw.
  for (const char* text : {"n; 5; 3\n", "n; 0; 1073741823\n", "n; 0; 99999999999\n"}) {
    Draws d(text);
    library::Random copy = d.rng;
    try {
      d.config.getIntRange("n");
      FAIL() << text;
    } catch (const library::ConfigError& e) {
      EXPECT_EQ(e.message().rfind("n: ", 0), 0u) << e.message();
    }
    EXPECT_EQ(d.rng.raw(), copy.raw()) << "no draw is made for a rejected range";
  }
  // 0 to 1073741822 spans 1073741823 integers, which is accepted.
  Draws widest("n; 0; 1073741822\n");
  EXPECT_NO_THROW(widest.config.getIntRange("n"));
  Draws fractional("n; 1.5; 3\n");
  EXPECT_THROW(fractional.config.getIntRange("n"), library::Failure);
}

TEST(ConfigDraws, NonFiniteDrawsAndNonPositiveLogBoundsAreRejected) {
  // The width 2e308 exceeds the largest double, so the draw is not finite and is refused.
  Draws huge("v; -1e308; 1e308\n");
  EXPECT_THROW(huge.config.getRange("v"), library::ConfigError);
  // Log ranges need both bounds positive; zero or a negative bound on either side is a
  // ConfigError.
  for (const char* text : {"f; 0; 10\n", "f; -1; 10\n", "f; 10; -1\n"}) {
    Draws d(text);
    EXPECT_THROW(d.config.getLogRange("f"), library::ConfigError) << text;
  }
}

TEST(ConfigDraws, TheSameSeedRepeatsEveryDraw) {
  const std::string text = "random seed; 4; 5; 6\na; 0; 1\nb; 1; 100\nc; 1; 1000\n";
  auto run = [&text] {
    Draws d(text);
    d.config.getRange("a");
    d.config.getIntRange("b");
    d.config.getLogRange("c");
    d.config.getRange("a");
    return d.out.str();
  };
  const std::string first = run();
  EXPECT_EQ(first, run());
  // Four draws, one log line each; two runs from the same seed give identical logs.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 4);
}

}  // namespace
}  // namespace config
