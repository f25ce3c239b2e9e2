/*
 * Pins down the integer arithmetic of layout: scaling with rounding, conversion from 96 dpi units,
 * and the centre of a rectangle.
 */
#include "tray/shell/core/geometry.h"

#include <gtest/gtest.h>

namespace tessaron::shell {
namespace {

// For example, -5 * 1 / 2 is -2.5 and gives -3, while 125 * 120 / 96 is 156.25 and gives 156.
TEST(MulDiv, RoundsHalfAwayFromZeroLikeTheSystem) {
  struct Case {
    int a, b, c, want;
  } cases[] = {
      {5, 1, 2, 3},     {-5, 1, 2, -3},   {5, -1, 2, -3},   {-5, -1, 2, 3},  {5, 1, -2, -3},
      {7, 1, 3, 2},     {8, 1, 3, 3},     {-8, 1, 3, -3},   {0, -7, 3, 0},   {125, 120, 96, 156},
      {10, 144, 96, 15}, {1, 120, 96, 1}, {3, 120, 96, 4},  {17, 120, 96, 21}, {50, 120, 96, 63},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(mul_div(k.a, k.b, k.c), k.want) << k.a << "*" << k.b << "/" << k.c;
  }
}

TEST(MulDiv, ZeroDivisorAndOverflowGiveMinusOne) {
  EXPECT_EQ(mul_div(10, 10, 0), -1);
  EXPECT_EQ(mul_div(2147483647, 2, 1), -1);
  EXPECT_EQ(mul_div(-2147483647, 2, 1), -1);
  // The product does not fit in 32 bits but the quotient does, so the intermediate value must be
  // wider than int.
  EXPECT_EQ(mul_div(2147483647, 2, 2), 2147483647);
}

TEST(Dip, ScalesAtTheCommonDpis) {
  struct Case {
    int value, dpi, want;
  } cases[] = {
      {704, 96, 704}, {704, 120, 880}, {704, 144, 1056}, {704, 192, 1408},
      {10, 96, 10},   {10, 120, 13},   {10, 144, 15},    {10, 192, 20},
      {145, 120, 181}, {53, 120, 66},  {7, 144, 11},     {1, 144, 2},
  };
  for (const auto& k : cases) EXPECT_EQ(dip(k.value, k.dpi), k.want) << k.value << " at " << k.dpi;
}

// The sum 770 + 795 = 1565 halves to 782, and -3 / 2 truncates towards zero to -1.
TEST(RectCenter, UsesIntegerDivision) {
  EXPECT_EQ(rect_center({1240, 770, 1264, 795}), (Point{1252, 782}));
  EXPECT_EQ(rect_center({-3, -3, 0, 0}), (Point{-1, -1}));
}

}  // namespace
}  // namespace tessaron::shell
