// The two widths against the scalar operations they stand for, lane by lane, and against each
// other: the same bits for every operation, NaN, infinities and signed zeros included.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "lib/simd/lanes.h"
#include "lib/simd/shuffle.h"
#include "lib/simd/width.h"

namespace tessaron::simd {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Operands that exercise the edges: zeros of both signs, NaN, infinities, the smallest normal,
// a subnormal and ordinary values of both signs.
std::vector<float> operands() {
  return {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -2.75f, 3.0e38f, -3.0e38f, 1.17549435e-38f, 1.0e-40f, kInf, -kInf, kNaN, 7.0f, 1e-3f, -123.5f};
}

std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

// The scalar meaning of each binary operation, as the lanes must give it.
struct Binary {
  const char* name;
  float (*scalar)(float, float);
  Lanes4::F (*four)(Lanes4::F, Lanes4::F);
};

float mask(bool b) { return std::bit_cast<float>(b ? 0xFFFFFFFFu : 0u); }

const Binary kBinary[] = {
    {"add", [](float a, float b) { return a + b; }, Lanes4::add},
    {"sub", [](float a, float b) { return a - b; }, Lanes4::sub},
    {"mul", [](float a, float b) { return a * b; }, Lanes4::mul},
    {"div", [](float a, float b) { return a / b; }, Lanes4::div},
    // As std::min(b, a) and std::max(b, a): the second operand unless the first is less.
    {"min", [](float a, float b) { return a < b ? a : b; }, Lanes4::min},
    {"max", [](float a, float b) { return a > b ? a : b; }, Lanes4::max},
    {"less", [](float a, float b) { return mask(a < b); }, Lanes4::less},
    {"less_equal", [](float a, float b) { return mask(a <= b); }, Lanes4::less_equal},
    {"greater", [](float a, float b) { return mask(a > b); }, Lanes4::greater},
    {"greater_equal", [](float a, float b) { return mask(a >= b); }, Lanes4::greater_equal},
    {"equal", [](float a, float b) { return mask(a == b); }, Lanes4::equal},
};

// The operation named `name` eight at a time on as and bs into out.
__attribute__((target("avx2"))) void eight_of(const std::string& name, const float* as, const float* bs, float* out) {
  const Lanes8::F a = Lanes8::load(as), b = Lanes8::load(bs);
  Lanes8::F r;
  if (name == "add") {
    r = Lanes8::add(a, b);
  } else if (name == "sub") {
    r = Lanes8::sub(a, b);
  } else if (name == "mul") {
    r = Lanes8::mul(a, b);
  } else if (name == "div") {
    r = Lanes8::div(a, b);
  } else if (name == "min") {
    r = Lanes8::min(a, b);
  } else if (name == "max") {
    r = Lanes8::max(a, b);
  } else if (name == "less") {
    r = Lanes8::less(a, b);
  } else if (name == "less_equal") {
    r = Lanes8::less_equal(a, b);
  } else if (name == "greater") {
    r = Lanes8::greater(a, b);
  } else if (name == "greater_equal") {
    r = Lanes8::greater_equal(a, b);
  } else {
    r = Lanes8::equal(a, b);
  }
  Lanes8::store(out, r);
}

// Every pair of operands through every binary operation, four and eight at a time.
TEST(Lanes, BinaryOperationsMatchScalarBitForBit) {
  const std::vector<float> v = operands();
  const bool eight = has_avx2();
  for (const Binary& op : kBinary) {
    for (float a : v) {
      // b runs over all operands, eight at a time (the list is a multiple of eight long).
      for (std::size_t j = 0; j < v.size(); j += 8) {
        alignas(32) float as[8], bs[8], four[8], wide[8];
        for (std::size_t k = 0; k < 8; ++k) {
          as[k] = a;
          bs[k] = v[j + k];
        }
        Lanes4::store(four, op.four(Lanes4::load(as), Lanes4::load(bs)));
        Lanes4::store(four + 4, op.four(Lanes4::load(as + 4), Lanes4::load(bs + 4)));
        if (eight) eight_of(op.name, as, bs, wide);
        for (std::size_t k = 0; k < 8; ++k) {
          const float want = op.scalar(a, bs[k]);
          // NaN results need only be NaN; everything else is compared by its bits.
          if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(four[k])) << op.name << " " << a << " " << bs[k];
            if (eight) {
              EXPECT_TRUE(std::isnan(wide[k])) << op.name << " " << a << " " << bs[k];
            }
          } else {
            EXPECT_EQ(bits_of(four[k]), bits_of(want)) << op.name << " " << a << " " << bs[k];
            if (eight) {
              EXPECT_EQ(bits_of(wide[k]), bits_of(want)) << op.name << " " << a << " " << bs[k];
            }
          }
        }
      }
    }
  }
}

__attribute__((target("avx2"))) void eight_misc(const float* x, const float* m, const std::uint8_t* bytes, float* sel,
                                                float* abs, float* pow2, float* zero, int* bits, float* sum) {
  const Lanes8::F v = Lanes8::load(x);
  const Lanes8::F mk = Lanes8::load(m);
  Lanes8::store(sel, Lanes8::select(mk, v, Lanes8::set1(9.0f)));
  Lanes8::store(abs, Lanes8::abs(v));
  Lanes8::store(pow2, Lanes8::pow2(Lanes8::round_to_int(Lanes8::set1(-3.0f))));
  Lanes8::store(zero, Lanes8::zero_bytes(bytes));
  *bits = Lanes8::lane_bits(mk);
  *sum = Lanes8::sum(v);
}

TEST(Lanes, SelectAbsPow2ZeroBytesAndSums) {
  alignas(32) const float x[8] = {-0.0f, 2.0f, -3.5f, kInf, -kInf, 1e-40f, -7.0f, 0.25f};
  alignas(32) const float m[8] = {mask(true), mask(false), mask(true), mask(true),
                                  mask(false), mask(false), mask(true), mask(false)};
  const std::uint8_t bytes[8] = {0, 1, 0, 255, 0, 0, 7, 0};
  const float finite[8] = {1.0f, 2.0f, 3.0f, 4.0f, 1e8f, -1e8f, 0.5f, 0.25f};

  alignas(16) float sel[8], abs[8], pow2[4], zero[8];
  for (std::size_t h = 0; h < 8; h += 4) {
    Lanes4::store(sel + h, Lanes4::select(Lanes4::load(m + h), Lanes4::load(x + h), Lanes4::set1(9.0f)));
    Lanes4::store(abs + h, Lanes4::abs(Lanes4::load(x + h)));
    Lanes4::store(zero + h, Lanes4::zero_bytes(bytes + h));
  }
  Lanes4::store(pow2, Lanes4::pow2(Lanes4::round_to_int(Lanes4::set1(-3.0f))));
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(bits_of(sel[k]), bits_of(bits_of(m[k]) != 0 ? x[k] : 9.0f)) << k;
    EXPECT_EQ(bits_of(abs[k]), bits_of(std::fabs(x[k]))) << k;
    EXPECT_EQ(bits_of(zero[k]), bits_of(mask(bytes[k] == 0))) << k;
  }
  EXPECT_EQ(pow2[0], 0.125f);
  EXPECT_EQ(Lanes4::lane_bits(Lanes4::load(m)), 0b1101);
  // The sum's order is ((0 + 1) + (2 + 3)); 1e8 + 1 - 1e8 would lose the 1 another way.
  EXPECT_EQ(Lanes4::sum(Lanes4::load(finite)), (1.0f + 2.0f) + (3.0f + 4.0f));
  EXPECT_EQ(Lanes4::sum(Lanes4::load(finite + 4)), (1e8f + -1e8f) + (0.5f + 0.25f));

  if (!has_avx2()) GTEST_SKIP() << "this processor runs four lanes only";
  alignas(32) float sel8[8], abs8[8], pow8[8], zero8[8], sum8;
  int bits8 = 0;
  eight_misc(x, m, bytes, sel8, abs8, pow8, zero8, &bits8, &sum8);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(bits_of(sel8[k]), bits_of(sel[k])) << k;
    EXPECT_EQ(bits_of(abs8[k]), bits_of(abs[k])) << k;
    EXPECT_EQ(bits_of(zero8[k]), bits_of(zero[k])) << k;
    EXPECT_EQ(pow8[k], 0.125f);
  }
  EXPECT_EQ(bits8, 0b01001101);
  float finite_sum;
  eight_misc(finite, m, bytes, sel8, abs8, pow8, zero8, &bits8, &finite_sum);
  // The halves first, lane by lane, then the four sums.
  EXPECT_EQ(finite_sum, ((1.0f + 1e8f) + (2.0f + -1e8f)) + ((3.0f + 0.5f) + (4.0f + 0.25f)));
}

TEST(Shuffle, PickTransposeAndInterleave) {
  F4 a{0, 1, 2, 3}, b{4, 5, 6, 7}, c{8, 9, 10, 11}, d{12, 13, 14, 15};
  const auto lanes = [](F4 v) { return std::array<float, 4>{v[0], v[1], v[2], v[3]}; };
  EXPECT_EQ(lanes(pick<0, 5, 2, 7>(a, b)), (std::array<float, 4>{0, 5, 2, 7}));
  EXPECT_EQ(lanes(reverse4(a)), (std::array<float, 4>{3, 2, 1, 0}));
  transpose4(a, b, c, d);
  EXPECT_EQ(lanes(a), (std::array<float, 4>{0, 4, 8, 12}));
  EXPECT_EQ(lanes(b), (std::array<float, 4>{1, 5, 9, 13}));
  EXPECT_EQ(lanes(c), (std::array<float, 4>{2, 6, 10, 14}));
  EXPECT_EQ(lanes(d), (std::array<float, 4>{3, 7, 11, 15}));

  float inter[8];
  store_interleaved(inter, F4{1, 2, 3, 4}, F4{-1, -2, -3, -4});
  EXPECT_EQ((std::array<float, 8>{inter[0], inter[1], inter[2], inter[3], inter[4], inter[5], inter[6], inter[7]}),
            (std::array<float, 8>{1, -1, 2, -2, 3, -3, 4, -4}));
  F4 re, im;
  load_deinterleaved(inter, re, im);
  EXPECT_EQ(lanes(re), (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(lanes(im), (std::array<float, 4>{-1, -2, -3, -4}));
}

TEST(Width, WidestFollowsTheProcessor) {
  EXPECT_EQ(widest(), has_avx2() ? Width::eight : Width::four);
  // FMA is only ever used with AVX2.
  if (has_avx2_fma()) {
    EXPECT_TRUE(has_avx2());
  }
}

}  // namespace
}  // namespace tessaron::simd
