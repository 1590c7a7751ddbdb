/*
 * Checks A_lib::cubicInterp on a vector at a fractional index. A whole index returns that element.
 * A fraction between i and i+1 uses ar[i-1] through ar[i+2], and a missing neighbour throws
 * InvalidArgument.
 */
#include "library/a_lib.h"

#include <gtest/gtest.h>

#include <vector>

namespace library {
namespace {

TEST(ALibCubicInterp, ReadsWholeIndicesDirectly) {
  const std::vector<double> ar{4.0, 5.0, 6.0};
  EXPECT_EQ(A_lib::cubicInterp(ar, 2.0), 6.0);
  EXPECT_EQ(A_lib::cubicInterp(ar, 0.0), 4.0);
}

TEST(ALibCubicInterp, InterpolatesBetweenTheMiddlePair) {
  const double s = 2.0, c = 5.0, e = 3.0;
  // At 1.5 the four points are s, s, c, e, giving -0.25 + 0.5 + 1.5 + 2 = 3.75.
  const std::vector<double> ar{s, s, c, e, 0.0, 0.0};
  EXPECT_EQ(A_lib::cubicInterp(ar, 1.0), s);
  EXPECT_DOUBLE_EQ(A_lib::cubicInterp(ar, 1.5), (e - c) / 8 + (c - e) / 4 + (c - s) / 2 + s);
  for (double f : {0.1, 0.4, 0.77})
    EXPECT_DOUBLE_EQ(A_lib::cubicInterp(ar, 1.0 + f), (e - c) * f * f * f + (c - e) * f * f + (c - s) * f + s);
}

TEST(ALibCubicInterp, FailsWhereANeighbourIsMissing) {
  const std::vector<double> ar{1.0, 2.0, 3.0, 4.0};
  EXPECT_THROW(A_lib::cubicInterp(ar, 0.5), InvalidArgument);  // needs ar[-1]
  EXPECT_THROW(A_lib::cubicInterp(ar, 2.5), InvalidArgument);  // needs ar[4]
  EXPECT_THROW(A_lib::cubicInterp(ar, 4.0), InvalidArgument);
  EXPECT_NO_THROW(A_lib::cubicInterp(ar, 1.5));
}

}  // namespace
}  // namespace library
