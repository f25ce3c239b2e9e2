/*
 * Holds the fast network against a slow double-precision reading of the same model, and its
 * approximate activations against the exact functions. Both networks carry GRU state from one
 * frame to the next, so a comparison starts with two fresh networks and feeds them identical
 * features in the same order. An error in one frame can then show up again in later ones.
 */
#include "apo/src/engines/rnnoise/rnn_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "apo/src/engines/rnnoise/rnnoise_layout.h"
#include "apo/src/engines/rnnoise/tests/blob_builder.h"

namespace tessaron::rnnoise {
namespace {

TEST(RnnActivations, TableTanhFollowsTheTrueCurve) {
  double worst = 0.0;
  // Steps of 0.001 from -12 to 12 cover the curve and the flat part beyond 8, where the true tanh
  // is within about 2.3e-7 of 1.
  for (int i = -12000; i <= 12000; ++i) {
    const float x = static_cast<float>(i) * 1e-3f;
    worst = std::max(worst, std::fabs(static_cast<double>(tanh_approx(x)) - std::tanh(static_cast<double>(x))));
    EXPECT_EQ(tanh_approx(-x), -tanh_approx(x)) << x;
    const double sig = 1.0 / (1.0 + std::exp(-static_cast<double>(x)));
    EXPECT_NEAR(sigmoid_approx(x), sig, 1e-4) << x;
  }
  EXPECT_LT(worst, 1e-4);
}

TEST(RnnActivations, SaturatesAtEightAndIgnoresNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  const float cases[][2] = {{8.0f, 1.0f}, {100.0f, 1.0f}, {inf, 1.0f}, {-8.0f, -1.0f}, {-inf, -1.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) EXPECT_EQ(tanh_approx(c[0]), c[1]) << c[0];
  EXPECT_EQ(tanh_approx(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  // Since sigmoid(x) = (1 + tanh(x / 2)) / 2, an input of 16 corresponds to tanh at 8, where
  // saturation must be exact.
  EXPECT_EQ(sigmoid_approx(16.0f), 1.0f);
  EXPECT_EQ(sigmoid_approx(-16.0f), 0.0f);
}

// A plain double-precision reading of the network, one output at a time with exact
// activations, to hold the optimised loops and their wiring against.
struct ReferenceNetwork {
  // Held by reference, so the model must outlive this object.
  const RnnModel& m;
  // GRU states, one value per output. They start at zero and are replaced on every run.
  std::vector<double> voice, noise, denoise;

  explicit ReferenceNetwork(const RnnModel& model)
      : m(model), voice(static_cast<std::size_t>(model.voice_gru.outputs)),
        noise(static_cast<std::size_t>(model.noise_gru.outputs)),
        denoise(static_cast<std::size_t>(model.denoise_gru.outputs)) {}

  static double act(Activation a, double x) {
    switch (a) {
      case Activation::Tanh:
        return std::tanh(x);
      case Activation::Sigmoid:
        return 1.0 / (1.0 + std::exp(-x));
      case Activation::Relu:
        return std::max(x, 0.0);
    }
    return x;
  }

  // Weights are grouped by input: the one from input j to output i sits at j * outputs + i, so
  // with 24 outputs, input 2 to output 5 is at 53. Weights and biases are integers in units of
  // 1/256; a weight of 64 on an input of 2 adds 128 / 256 = 0.5 before the activation.
  static std::vector<double> dense(const DenseLayer& l, const std::vector<double>& in) {
    std::vector<double> out(static_cast<std::size_t>(l.outputs));
    for (int i = 0; i < l.outputs; ++i) {
      double sum = l.bias[static_cast<std::size_t>(i)];
      for (int j = 0; j < l.inputs; ++j) sum += l.weights[static_cast<std::size_t>(j * l.outputs + i)] * in[static_cast<std::size_t>(j)];
      out[static_cast<std::size_t>(i)] = act(l.activation, sum / 256.0);
    }
    return out;
  }

  // Each row holds 3n columns: update gate, reset gate, then candidate. With n = 2, input 1 feeds
  // the candidate of unit 1 through index 1 * 6 + 5 = 11.
  static void gru(const GruLayer& l, const std::vector<double>& in, std::vector<double>& h) {
    const int n = l.outputs;
    const int s = 3 * n;
    auto w_in = [&](int j, int col) { return static_cast<double>(l.input_weights[static_cast<std::size_t>(j * s + col)]); };
    auto w_rec = [&](int k, int col) { return static_cast<double>(l.recurrent_weights[static_cast<std::size_t>(k * s + col)]); };
    std::vector<double> z(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n)), next(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      double sz = l.bias[static_cast<std::size_t>(i)];
      double sr = l.bias[static_cast<std::size_t>(n + i)];
      for (int j = 0; j < l.inputs; ++j) {
        sz += w_in(j, i) * in[static_cast<std::size_t>(j)];
        sr += w_in(j, n + i) * in[static_cast<std::size_t>(j)];
      }
      for (int k = 0; k < n; ++k) {
        sz += w_rec(k, i) * h[static_cast<std::size_t>(k)];
        sr += w_rec(k, n + i) * h[static_cast<std::size_t>(k)];
      }
      z[static_cast<std::size_t>(i)] = act(Activation::Sigmoid, sz / 256.0);
      r[static_cast<std::size_t>(i)] = act(Activation::Sigmoid, sr / 256.0);
    }
    // This needs a second loop because each candidate sum reads the reset gates of all units, each
    // scaling the old state of its own source unit k.
    for (int i = 0; i < n; ++i) {
      double sh = l.bias[static_cast<std::size_t>(2 * n + i)];
      for (int j = 0; j < l.inputs; ++j) sh += w_in(j, 2 * n + i) * in[static_cast<std::size_t>(j)];
      for (int k = 0; k < n; ++k) sh += w_rec(k, 2 * n + i) * h[static_cast<std::size_t>(k)] * r[static_cast<std::size_t>(k)];
      const auto ui = static_cast<std::size_t>(i);
      // The update gate weighs the old state: z = 0.75, h = 0.4 and a candidate of 0.8 give 0.3 +
      // 0.2 = 0.5. Results go to a separate vector because later units still read the old h.
      next[ui] = z[ui] * h[ui] + (1.0 - z[ui]) * act(l.activation, sh / 256.0);
    }
    h = next;
  }

  double run(const std::vector<double>& features, std::vector<double>& gains) {
    const auto d = dense(m.input_dense, features);
    gru(m.voice_gru, d, voice);
    const double vad = dense(m.voice_output, voice)[0];
    // The order of the parts must match the weight rows. Swapping the dense outputs and the voice
    // state would keep the shipped size of 90 but pair inputs with the wrong weights.
    std::vector<double> noise_in = d;
    noise_in.insert(noise_in.end(), voice.begin(), voice.end());
    noise_in.insert(noise_in.end(), features.begin(), features.end());
    gru(m.noise_gru, noise_in, noise);
    // The dense outputs are not passed on here. Both states are already those of the current
    // frame.
    std::vector<double> denoise_in = voice;
    denoise_in.insert(denoise_in.end(), noise.begin(), noise.end());
    denoise_in.insert(denoise_in.end(), features.begin(), features.end());
    gru(m.denoise_gru, denoise_in, denoise);
    gains = dense(m.denoise_output, denoise);
    return vad;
  }
};

void expect_matches_reference(const RnnModel& model, double tolerance) {
  RnnNetwork net(model);
  ReferenceNetwork ref(model);
  std::mt19937 rng(3);
  std::normal_distribution<float> feature(0.0f, 1.5f);
  double worst = 0.0;
  for (int frame = 0; frame < 40; ++frame) {
    std::vector<float> f(kFeatures);
    for (auto& v : f) v = feature(rng);
    std::vector<double> fd(f.begin(), f.end());
    float gains[kBands];
    std::vector<double> ref_gains;
    const float vad = net.run(f.data(), gains);
    const double ref_vad = ref.run(fd, ref_gains);
    worst = std::max(worst, std::fabs(vad - ref_vad));
    for (std::size_t b = 0; b < kBands; ++b) worst = std::max(worst, std::fabs(gains[b] - ref_gains[b]));
    // A ReLU state has no upper bound, so its error is taken relative to its size: a difference of
    // 0.1 at a state of 99 counts as 0.001, while near zero it stays absolute.
    for (std::size_t i = 0; i < ref.denoise.size(); ++i)
      worst = std::max(worst, std::fabs(net.denoise_state()[i] - ref.denoise[i]) / (1.0 + std::fabs(ref.denoise[i])));
  }
  EXPECT_LT(worst, tolerance);
}

TEST(RnnNetwork, ShippedModelMatchesAPlainReading) { expect_matches_reference(embedded_rnn_model(), 2e-3); }

TEST(RnnNetwork, SmallModelMatchesAPlainReading) {
  // The parsed layers view the blob's bytes, so it is kept in a named variable that outlives the
  // model.
  const auto blob = testing::build_blob(testing::small_shapes(), 11);
  const ModelParse parsed = parse_rnn_model(blob);
  ASSERT_TRUE(parsed.model) << parsed.message;
  expect_matches_reference(*parsed.model, 2e-3);
}

// One network runs through all frames, so extreme states build up as well. A NaN would also fail
// these checks, because comparisons with it are false.
TEST(RnnNetwork, OutputsAreProbabilities) {
  RnnNetwork net(embedded_rnn_model());
  std::mt19937 rng(5);
  std::normal_distribution<float> feature(0.0f, 20.0f);  // far outside the trained range
  for (int frame = 0; frame < 50; ++frame) {
    float f[kFeatures];
    for (auto& v : f) v = feature(rng);
    float gains[kBands];
    const float vad = net.run(f, gains);
    ASSERT_GE(vad, 0.0f);
    ASSERT_LE(vad, 1.0f);
    for (float g : gains) {
      ASSERT_GE(g, 0.0f);
      ASSERT_LE(g, 1.0f);
    }
  }
}

}  // namespace
}  // namespace tessaron::rnnoise
