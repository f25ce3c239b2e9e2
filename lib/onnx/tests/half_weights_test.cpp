// Recurrent weights held as half floats: the conversion against the processor's own, the
// kernels against plain arithmetic on the same rounded weights, and whole graphs against
// their full-precision runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/kernels/kernels_half.h"
#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/deepfilternet_cases.h"
#include "lib/onnx/tests/frames.h"
#include "lib/onnx/tests/graph_builder.h"
#include "lib/onnx/tests/test_files.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tessaron::onnx {
namespace {

using namespace testing;
using kernels::from_half;
using kernels::to_half;

uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

float float_of(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

TEST(HalfFloat, KnownRoundings) {
  struct Case {
    float value;
    uint16_t half;
  };
  const Case cases[] = {
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {65504.0f, 0x7BFF},                     // largest half
      {65519.0f, 0x7BFF},                     // below the midpoint to infinity
      {65520.0f, 0x7C00},                     // the midpoint rounds to even: infinity
      {std::ldexp(1.0f, -14), 0x0400},        // smallest normal
      {std::ldexp(1.0f, -24), 0x0001},        // smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},        // half of it: tie to even, zero
      {std::ldexp(3.0f, -25), 0x0002},        // 1.5 of it: tie to even, two
      {1.0f + std::ldexp(1.0f, -11), 0x3C00}, // tie between 1 and the next half: even
      {1.0f + std::ldexp(3.0f, -11), 0x3C02}, // tie: the odd neighbour loses
      {1.0f + std::ldexp(1.0f, -12), 0x3C00}, // below the tie
      {INFINITY, 0x7C00},
      {-INFINITY, 0xFC00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_half(c.value), c.half) << c.value;
  }
  EXPECT_EQ(from_half(0x3C01), 1.0f + std::ldexp(1.0f, -10));
  EXPECT_EQ(from_half(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(from_half(0x83FF), -std::ldexp(1023.0f, -24));
  EXPECT_EQ(from_half(0x7BFF), 65504.0f);
  EXPECT_TRUE(std::isnan(from_half(to_half(NAN))));
}

// Every finite half comes back as itself through f32, which also checks that from_half is exact.
TEST(HalfFloat, EveryHalfSurvivesTheRoundTrip) {
  for (uint32_t h = 0; h < 0x10000; ++h) {
    if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0) continue;  // NaN payloads
    ASSERT_EQ(to_half(from_half(static_cast<uint16_t>(h))), h) << std::hex << h;
  }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("f16c"))) uint16_t processor_to_half(float v) {
  return static_cast<uint16_t>(_cvtss_sh(v, _MM_FROUND_TO_NEAREST_INT));
}
__attribute__((target("f16c"))) float processor_from_half(uint16_t h) { return _cvtsh_ss(h); }

// The F16C instructions are a reference nobody here wrote: ours must give the same bits.
TEST(HalfFloat, MatchesTheProcessorsConversion) {
  if (!kernels::processor_has_f16c()) GTEST_SKIP() << "no F16C on this processor";
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const float ours = from_half(static_cast<uint16_t>(h));
    const float cpu = processor_from_half(static_cast<uint16_t>(h));
    if (std::isnan(cpu)) {
      ASSERT_TRUE(std::isnan(ours)) << std::hex << h;
      continue;
    }
    ASSERT_EQ(bits_of(ours), bits_of(cpu)) << std::hex << h;
  }
  // Random bit patterns cover every exponent; the dense sweep around 1 covers every rounding
  // position of one binade, ties included.
  uint32_t s = 12345;
  for (int i = 0; i < 2000000; ++i) {
    s = s * 1664525u + 1013904223u;
    const float v = float_of(s);
    ASSERT_EQ(to_half(v), processor_to_half(v)) << std::hex << s;
  }
  for (uint32_t b = bits_of(1.0f); b < bits_of(2.0f); b += 7) {
    ASSERT_EQ(to_half(float_of(b)), processor_to_half(float_of(b))) << std::hex << b;
  }
  for (uint32_t b = 0; b < bits_of(std::ldexp(1.0f, -13)); b += 97) {  // subnormal results
    ASSERT_EQ(to_half(float_of(b)), processor_to_half(float_of(b))) << std::hex << b;
  }
}
#endif

// The half kernels against double-precision sums over the same rounded weights, for every
// table this processor runs, with sizes that leave every kind of tail.
TEST(HalfKernels, EqualPlainArithmeticOnTheRoundedWeights) {
  using kernels::HalfIsa;
  for (const HalfIsa isa : {HalfIsa::Plain, HalfIsa::Avx2}) {
    const kernels::HalfTable* table = kernels::half_table_for(isa);
    if (table == nullptr) continue;
    const char* name = isa == HalfIsa::Plain ? " plain" : " avx2";
    const auto& t = *table;
    for (size_t rows : {1u, 3u, 4u, 5u, 13u}) {
      for (size_t cols : {1u, 7u, 8u, 9u, 33u, 256u}) {
        const auto wf = pseudo_random(rows * cols, static_cast<uint32_t>(rows * 31 + cols), -1.0f, 1.0f);
        std::vector<uint16_t> w(wf.size());
        for (size_t i = 0; i < w.size(); ++i) w[i] = to_half(wf[i]);
        auto x = pseudo_random(std::max(rows, cols), 7, -2.0f, 2.0f);
        for (size_t i = 0; i < x.size(); i += 3) x[i] = 0.0f;  // the sparse product skips these
        const auto bias = pseudo_random(rows, 9, -0.5f, 0.5f);

        std::vector<float> y(rows);
        t.matvec(w.data(), bias.data(), x.data(), y.data(), rows, cols);
        for (size_t r = 0; r < rows; ++r) {
          double want = bias[r], scale = std::fabs(bias[r]);
          for (size_t c = 0; c < cols; ++c) {
            want += static_cast<double>(from_half(w[r * cols + c])) * x[c];
            scale += std::fabs(from_half(w[r * cols + c]) * x[c]);
          }
          EXPECT_NEAR(y[r], want, 1e-6 * scale + 1e-7) << "matvec " << rows << "x" << cols << " row " << r << name;
        }

        // m is [rows][cols]; x supplies the rows' factors.
        std::vector<float> acc = pseudo_random(cols, 11, -1.0f, 1.0f);
        const std::vector<float> start = acc;
        t.vecmat_acc_sparse(x.data(), w.data(), acc.data(), rows, cols);
        for (size_t c = 0; c < cols; ++c) {
          double want = start[c], scale = std::fabs(start[c]);
          for (size_t r = 0; r < rows; ++r) {
            want += static_cast<double>(x[r]) * from_half(w[r * cols + c]);
            scale += std::fabs(x[r] * from_half(w[r * cols + c]));
          }
          EXPECT_NEAR(acc[c], want, 1e-6 * scale + 1e-7) << "vecmat " << rows << "x" << cols << " col " << c << name;
        }
      }
    }
  }
}

// A small GRU (linear_before_reset either way) whose W and R are initializers.
struct GruFixture {
  int64_t input = 19, hidden = 12, steps = 6;
  std::vector<float> w, r, b;

  GruFixture() {
    w = pseudo_random(static_cast<size_t>(3 * hidden * input), 3, -0.6f, 0.6f);
    r = pseudo_random(static_cast<size_t>(3 * hidden * hidden), 4, -0.6f, 0.6f);
    b = pseudo_random(static_cast<size_t>(6 * hidden), 5, -0.3f, 0.3f);
  }

  std::vector<float> run(bool lbr, WeightPrecision precision) const {
    std::vector<InitializerDesc> inits = {{"W", Tensor::from_floats({1, 3 * hidden, input}, w)},
                                          {"R", Tensor::from_floats({1, 3 * hidden, hidden}, r)},
                                          {"B", Tensor::from_floats({1, 6 * hidden}, b)}};
    auto m = Model::from_desc(model({node("GRU", {"x", "W", "R", "B"}, {"y"},
                                          {int_attr("hidden_size", hidden), int_attr("linear_before_reset", lbr ? 1 : 0)}, "/gru")},
                                    {value("x", {steps, 1, input})}, {value("y", {steps, 1, 1, hidden})}, inits));
    EXPECT_TRUE(m.ok()) << m.message();
    SessionOptions options;
    options.weight_precision = precision;
    auto s = Session::prepare(*m, {{"x", {steps, 1, input}}}, {"y"}, options);
    EXPECT_TRUE(s.ok()) << s.message();
    auto x = pseudo_random(static_cast<size_t>(steps * input), 6, -1.0f, 1.0f);
    for (size_t i = 0; i < x.size(); i += 4) x[i] = 0.0f;
    std::copy(x.begin(), x.end(), s->input(0).f32());
    EXPECT_TRUE(s->run().ok());
    const auto y = s->output(0).floats();
    return {y.begin(), y.end()};
  }

  GruFixture rounded() const {
    GruFixture f = *this;
    for (auto* v : {&f.w, &f.r}) {
      for (float& x : *v) x = from_half(to_half(x));
    }
    return f;
  }
};

// Half weights compute the same GRU as f32 weights rounded to half beforehand: the only change
// is the rounding of W and R, nothing in the arithmetic around them.
TEST(HalfWeights, GruEqualsTheFullGruOnRoundedWeights) {
  if (!kernels::half_table_is_fast()) GTEST_SKIP() << "half weights are only used with AVX2, FMA and F16C";
  const GruFixture f;
  for (const bool lbr : {false, true}) {
    const auto half = f.run(lbr, WeightPrecision::Half);
    const auto reference = f.rounded().run(lbr, WeightPrecision::Full);
    const auto full = f.run(lbr, WeightPrecision::Full);
    ASSERT_EQ(half.size(), reference.size());
    double rounding_effect = 0.0;
    for (size_t i = 0; i < half.size(); ++i) {
      EXPECT_NEAR(half[i], reference[i], 2e-6) << i << (lbr ? " lbr" : "");
      rounding_effect = std::max(rounding_effect, std::fabs(static_cast<double>(full[i]) - half[i]));
    }
    // The fixture is sensitive enough to see the rounding at all, and the rounding stays small.
    EXPECT_GT(rounding_effect, 1e-5);
    EXPECT_LT(rounding_effect, 5e-3);
  }
}

// A grouped linear layer "btgi,gih->btgh" (the form the models use) with half weights equals
// the f32 layer on weights rounded beforehand; one weight beyond the half range keeps it f32.
TEST(HalfWeights, GroupedEinsumEqualsTheFullOneOnRoundedWeights) {
  if (!kernels::half_table_is_fast()) GTEST_SKIP() << "half weights are only used with AVX2, FMA and F16C";
  constexpr int64_t kT = 3, kG = 2, kI = 21, kH = 19;
  const auto x = pseudo_random(static_cast<size_t>(kT * kG * kI), 8, -1.0f, 1.0f);
  auto run = [&](const std::vector<float>& w, WeightPrecision precision) {
    auto m = Model::from_desc(model({node("Einsum", {"x", "W"}, {"y"}, {string_attr("equation", "btgi,gih->btgh")}, "/fc")},
                                    {value("x", {1, kT, kG, kI})}, {value("y", {1, kT, kG, kH})},
                                    {{"W", Tensor::from_floats({kG, kI, kH}, w)}}));
    EXPECT_TRUE(m.ok()) << m.message();
    SessionOptions options;
    options.weight_precision = precision;
    auto s = Session::prepare(*m, {{"x", {1, kT, kG, kI}}}, {"y"}, options);
    EXPECT_TRUE(s.ok()) << s.message();
    std::copy(x.begin(), x.end(), s->input(0).f32());
    EXPECT_TRUE(s->run().ok());
    const auto y = s->output(0).floats();
    return std::vector<float>(y.begin(), y.end());
  };
  const auto w = pseudo_random(static_cast<size_t>(kG * kI * kH), 9, -0.8f, 0.8f);
  std::vector<float> rounded = w;
  for (float& v : rounded) v = from_half(to_half(v));
  const auto half = run(w, WeightPrecision::Half);
  const auto reference = run(rounded, WeightPrecision::Full);
  const auto full = run(w, WeightPrecision::Full);
  double rounding_effect = 0.0;
  for (size_t i = 0; i < half.size(); ++i) {
    EXPECT_NEAR(half[i], reference[i], 2e-6) << i;
    rounding_effect = std::max(rounding_effect, std::fabs(static_cast<double>(full[i]) - half[i]));
  }
  EXPECT_GT(rounding_effect, 1e-5);

  std::vector<float> wide = w;
  wide[7] = 1e6f;
  const auto kept_half = run(wide, WeightPrecision::Half);
  const auto kept_full = run(wide, WeightPrecision::Full);
  for (size_t i = 0; i < kept_half.size(); ++i) EXPECT_EQ(bits_of(kept_half[i]), bits_of(kept_full[i])) << i;
}

// Weights outside the half range keep the layer in f32: the result is bit for bit the full one.
TEST(HalfWeights, OutOfRangeWeightsStayFull) {
  GruFixture f;
  for (float& v : f.r) v *= 1e-5f;  // keeps the state finite with one weight above the half range
  f.r[5] = 70000.0f;
  const auto half = f.run(true, WeightPrecision::Half);
  const auto full = f.run(true, WeightPrecision::Full);
  ASSERT_EQ(half.size(), full.size());
  for (size_t i = 0; i < half.size(); ++i) EXPECT_EQ(bits_of(half[i]), bits_of(full[i])) << i;
}

// The DeepFilterNet 3 graphs streamed with half weights stay close to their full-precision
// streams over 100 frames: the recurrence does not amplify the rounding.
TEST(HalfWeights, DeepFilterNetGraphsStayCloseToFullPrecision) {
  if (!kernels::half_table_is_fast()) GTEST_SKIP() << "half weights are only used with AVX2, FMA and F16C";
  constexpr int64_t kFrames = 100;
  for (const GraphCase& c : graph_cases()) {
    auto m = Model::from_file(model_path(c.file));
    ASSERT_TRUE(m.ok()) << m.message();
    std::vector<InputShape> shapes;
    for (const auto& p : c.inputs) shapes.push_back({p.name, p.shape});
    SessionOptions half_options;
    half_options.weight_precision = WeightPrecision::Half;
    auto full = StreamSession::prepare(*m, shapes, names(c.outputs));
    auto half = StreamSession::prepare(*m, shapes, names(c.outputs), half_options);
    ASSERT_TRUE(full.ok() && half.ok());
    const std::vector<Tensor> inputs = make_inputs(c, kFrames);
    std::vector<double> worst(c.outputs.size(), 0.0), range(c.outputs.size(), 0.0);
    for (int64_t t = 0; t < kFrames; ++t) {
      for (size_t i = 0; i < c.inputs.size(); ++i) {
        take_frame(inputs[i], time_axis(c.inputs[i].shape), t, full->input(i));
        take_frame(inputs[i], time_axis(c.inputs[i].shape), t, half->input(i));
      }
      ASSERT_TRUE(full->run().ok());
      ASSERT_TRUE(half->run().ok());
      for (size_t o = 0; o < c.outputs.size(); ++o) {
        const auto a = full->output(o).floats();
        const auto b = half->output(o).floats();
        for (size_t k = 0; k < a.size(); ++k) {
          worst[o] = std::max(worst[o], std::fabs(static_cast<double>(a[k]) - b[k]));
          range[o] = std::max(range[o], std::fabs(static_cast<double>(a[k])));
        }
      }
    }
    // Every graph holds a GRU, so some output must move: else the half weights were not used.
    EXPECT_GT(*std::max_element(worst.begin(), worst.end()), 0.0) << c.file;
    for (size_t o = 0; o < c.outputs.size(); ++o) {
      RecordProperty(c.file + "." + c.outputs[o].name, std::to_string(worst[o] / range[o]));
      std::printf("%s %s: %.3g of %.3g\n", c.file.c_str(), c.outputs[o].name.c_str(), worst[o], range[o]);
      EXPECT_LT(worst[o], 5e-3 * range[o]) << c.file << " " << c.outputs[o].name << ": largest difference " << worst[o]
                                                       << " against a largest value of " << range[o];
    }
  }
}

}  // namespace
}  // namespace tessaron::onnx
