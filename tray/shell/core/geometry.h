#pragma once
// Integer geometry shared by the shell's layout code. Pixels unless a name says DIP.

#include <cstdint>

namespace tessaron::shell {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The system's MulDiv: the 64-bit product divided with rounding half away from zero; -1 when
// the divisor is 0 or the result does not fit in an int. Layout numbers must round exactly as
// the platform does, or text and cards shift by a pixel between builds.
constexpr int mul_div(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t divisor = denominator;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  const std::int64_t half = divisor / 2;
  const std::int64_t result = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  if (result > 2147483647 || result < -2147483647) return -1;
  return static_cast<int>(result);
}

// A length in device-independent pixels (96 DPI) at the given DPI.
constexpr int dip(int value, int dpi) { return mul_div(value, dpi, 96); }

// Centre of a rectangle with the integer division the shell's anchor uses.
constexpr Point rect_center(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

}  // namespace tessaron::shell
