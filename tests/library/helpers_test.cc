/*
 * Table-driven checks for the library's small helpers: substring search and splitting, half-up
 * rounding, the int range test, interpolation, powers, twelve-digit number text and strict
 * whole-string parsing.
 */
#include "library/helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "library/errors.h"

namespace library {
namespace {

// find_from returns the index just past the match, or -1 if there is none, and an empty pattern
// returns the start itself. "config in" is found at 1 in "xconfig iny", so 1 + 9 gives 10.
TEST(FindFrom, ReturnsThePositionJustAfterTheMatch) {
  struct Case {
    int start;
    const char* text;
    const char* pattern;
    int expected;
  };
  const Case cases[] = {
      {0, "abcabc", "bc", 3},  {3, "abcabc", "bc", 6},  {5, "abcabc", "bc", -1},
      {2, "abc", "", 2},       {0, "", "a", -1},        {0, "ab", "abc", -1},
      {0, "Config in", "config in", -1},  // case-sensitive
      {0, "xconfig iny", "config in", 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_from(c.start, c.text, c.pattern), c.expected) << c.text << " / " << c.pattern << " from " << c.start;
}

// The separator is matched exactly, so with "; " the text "a;  b" keeps " b", and pieces left
// empty between separators are dropped.
TEST(Split, DropsEmptyPieces) {
  using Pieces = std::vector<std::string>;
  struct Case {
    const char* separator;
    const char* text;
    Pieces expected;
  };
  const Case cases[] = {
      {"; ", "a; b; ; c; ", {"a", "b", "c"}},
      {"; ", "; a", {"a"}},
      {"; ", "", {}},
      {"; ", "a;b", {"a;b"}},
      {"; ", "length (s); 90; 150", {"length (s)", "90", "150"}},
      {"; ", "a;  b", {"a", " b"}},  // only the one space after the semicolon goes
      {"config in", "my config in 2", {"my ", " 2"}},
      {"config in", "config in", {}},
      {"config in", "config inconfig in", {}},
      {"config in", "xconfig iny", {"x", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.separator, c.text), c.expected) << '"' << c.text << '"';
}

// Halves go toward positive infinity. -2.5 gives -2 and 2.5 gives 3, as adding 0.5 and taking the
// floor would.
TEST(Round, HalvesRoundUp) {
  const std::pair<double, int> cases[] = {{0.5, 1}, {1.4999, 1}, {-0.5, 0}, {-1.5, -1}, {2.5, 3},
                                          {-2.5, -2}, {5512.5, 5513}, {0.0, 0}};
  for (auto [x, expected] : cases) EXPECT_EQ(library::round(x), expected) << x;
}

// Truncation toward zero is what must fit, so 2147483647.9 passes while 2147483648.0 fails. NaN
// and infinity are refused.
TEST(FitsInt, AcceptsExactlyTheValuesThatTruncateIntoAnInt) {
  EXPECT_TRUE(fitsInt(2147483647.9));
  EXPECT_TRUE(fitsInt(-2147483648.9));
  EXPECT_FALSE(fitsInt(2147483648.0));
  EXPECT_FALSE(fitsInt(-2147483649.0));
  EXPECT_FALSE(fitsInt(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(fitsInt(std::numeric_limits<double>::infinity()));
}

TEST(Linterp, InterpolatesAndExtrapolates) {
  EXPECT_DOUBLE_EQ(linterp(2, 4, 0.25), 2.5);
  EXPECT_DOUBLE_EQ(linterp(2, 4, 1.5), 5.0);
  EXPECT_EQ(linterp(2, 4, 0), 2.0);
  EXPECT_EQ(linterp(2, 4, 1), 4.0);
}

TEST(IntPower, RaisesByRepeatedSquaring) {
  EXPECT_EQ(intPower(2, 10), 1024);
  EXPECT_EQ(intPower(7, 0), 1);
  EXPECT_EQ(intPower(3, 1), 3);
  EXPECT_EQ(intPower(2, 30), 1073741824);
  EXPECT_EQ(intPower(3, 5), 243);
  EXPECT_EQ(intPower(-2, 3), -8);
}

// Exponent 1 returns the base without a call. For 2^8 the squarings 2→4→16→256 make three calls,
// and the identity 1.0 is never multiplied in.
TEST(Power, AppliesMultiplicationOnlyWhereNeeded) {
  int calls = 0;
  auto mul = [&calls](double a, double b) {
    ++calls;
    return a * b;
  };
  EXPECT_EQ(power(1.0, mul, 1.5, 1), 1.5);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(power(1.0, mul, 2.0, 8), 256.0);
  EXPECT_EQ(calls, 3);  // three squarings
}

// Position 0 returns the second point and position 1 the third; the outer two only shape the curve
// between them.
TEST(CubicInterp, PassesThroughTheMiddlePair) {
  EXPECT_DOUBLE_EQ(cubicInterp(0, 0, 1, 1, 0.5), 0.5);
  for (double x : {0.0, 0.3, 0.5, 0.9, 1.0}) EXPECT_DOUBLE_EQ(cubicInterp(1, 1, 1, 1, x), 1.0);
  EXPECT_EQ(cubicInterp(3, 5, 7, 2, 0.0), 5.0);
  EXPECT_DOUBLE_EQ(cubicInterp(3, 5, 7, 2, 1.0), 7.0);
}

// Integral texts gain a trailing "." ("2."). Exponent forms such as "1e+20" are left as they are,
// and 63.283645712345 keeps twelve significant digits.
TEST(Soff, PrintsTwelveSignificantDigitsAndMarksIntegralTexts) {
  const std::pair<double, const char*> cases[] = {
      {2.0, "2."},        {150.0, "150."},   {0.25, "0.25"},   {63.283645712345, "63.2836457123"},
      {-3.0, "-3."},      {0.0, "0."},       {1e20, "1e+20"},  {1.5e-7, "1.5e-07"},
      {117.331209415123, "117.331209415"},   {-0.5, "-0.5"},   {100000000000.0, "100000000000."},
  };
  for (auto [x, expected] : cases) EXPECT_EQ(soff(x), expected) << x;
}

// The whole string must be one finite number. Overflow such as "1e999" is refused, while underflow
// such as "1e-400" reads as 0.
TEST(ParseFloat, AcceptsOnlyAFiniteNumberAlone) {
  EXPECT_EQ(parseFloat("90"), 90.0);
  EXPECT_EQ(parseFloat("-1.5e3"), -1500.0);
  EXPECT_EQ(parseFloat(".5"), 0.5);
  EXPECT_EQ(parseFloat("1e-400"), 0.0);  // underflow reads as zero
  for (const char* bad : {"", "abc", "12abc", " 12", "12 ", "nan", "inf", "-inf", "1e999", "1,5"})
    EXPECT_FALSE(parseFloat(bad).has_value()) << '"' << bad << '"';
}

// The range is that of a 64-bit signed integer, so one past its maximum is refused. A lone sign,
// spaces and hex are refused too.
TEST(ParseInt, AcceptsAnOptionallySignedDecimalInteger) {
  EXPECT_EQ(parseInt("42"), 42);
  EXPECT_EQ(parseInt("-5"), -5);
  EXPECT_EQ(parseInt("+7"), 7);
  EXPECT_EQ(parseInt("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  for (const char* bad : {"", "+", "-", "1.0", "12abc", " 1", "1 ", "++1", "9223372036854775808", "0x10"})
    EXPECT_FALSE(parseInt(bad).has_value()) << '"' << bad << '"';
}

}  // namespace
}  // namespace library
