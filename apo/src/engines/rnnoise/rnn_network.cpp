/*
 * Turns one frame's features into band gains and a voice probability, carrying three recurrent
 * states from call to call. The constructor widens the model's weights and sizes every buffer from
 * its layer shapes; run() then evaluates the layers in dependency order, each later GRU reading
 * states already updated for this frame. The layers share one scratch buffer for their weighted
 * sums, so they must run one after another. Frames must arrive in signal order, since each result
 * depends on the states left by the previous one.
 */
#include "apo/src/engines/rnnoise/rnn_network.h"

#include <algorithm>
#include <cstddef>

#include "apo/src/engines/rnnoise/rnnoise_layout.h"

namespace tessaron::rnnoise {
namespace {

// Every weighted sum of the quantised model is in units of 1/256.
constexpr float kWeightScale = 1.0f / 256.0f;

inline float activate(Activation a, float x, const TanhTable& t) noexcept {
  switch (a) {
    case Activation::Tanh:
      return tanh_approx(x, t);
    case Activation::Sigmoid:
      return sigmoid_approx(x, t);
    case Activation::Relu:
      return x > 0.0f ? x : 0.0f;
  }
  // Reached only by a value outside the three enumerators; the sum then passes through unchanged.
  return x;
}

// acc[i] += sum_j w[j * stride + i] * in[j] for i < width. Outputs go in blocks that stay in
// registers while the inputs are walked in order, so each output still sums its terms in the
// plain order, and every weight is loaded once.
inline void accumulate(const float* w, std::size_t stride, const float* in, std::size_t n_in, float* acc,
                       std::size_t width) noexcept {
  // A width of 72 gives four blocks of 16 and leaves i0 at 64, so the tail loop below handles the
  // last 8 outputs.
  constexpr std::size_t kBlock = 16;
  std::size_t i0 = 0;
  for (; i0 + kBlock <= width; i0 += kBlock) {
    float a[kBlock];
    for (std::size_t k = 0; k < kBlock; ++k) a[k] = acc[i0 + k];
    const float* col = w + i0;
    for (std::size_t j = 0; j < n_in; ++j) {
      const float x = in[j];
      const float* row = col + j * stride;
      for (std::size_t k = 0; k < kBlock; ++k) a[k] += row[k] * x;
    }
    for (std::size_t k = 0; k < kBlock; ++k) acc[i0 + k] = a[k];
  }
  // Also does the whole job for a layer narrower than 16 outputs, where i0 is still 0.
  for (std::size_t j = 0; j < n_in; ++j) {
    const float x = in[j];
    const float* row = w + j * stride;
    for (std::size_t i = i0; i < width; ++i) acc[i] += row[i] * x;
  }
}

// n must not be negative: the cast would turn it into a huge size.
inline std::size_t count(int n) { return static_cast<std::size_t>(n); }

std::vector<float> to_float(std::span<const std::int8_t> v) { return {v.begin(), v.end()}; }

}  // namespace

// A dense layer has no recurrent weights, so that member stays empty.
RnnNetwork::Weights RnnNetwork::widen(const DenseLayer& layer) {
  return {to_float(layer.weights), {}, to_float(layer.bias)};
}

RnnNetwork::Weights RnnNetwork::widen(const GruLayer& layer) {
  return {to_float(layer.input_weights), to_float(layer.recurrent_weights), to_float(layer.bias)};
}

// Layer sizes and activations are still read through model_ on each run; only the weights and
// biases are copied. The recurrent states start at zero.
RnnNetwork::RnnNetwork(const RnnModel& model)
    : model_(&model),
      table_(&tanh_table()),
      input_dense_w_(widen(model.input_dense)),
      voice_gru_w_(widen(model.voice_gru)),
      noise_gru_w_(widen(model.noise_gru)),
      denoise_gru_w_(widen(model.denoise_gru)),
      denoise_output_w_(widen(model.denoise_output)),
      voice_output_w_(widen(model.voice_output)) {
  dense_out_.assign(count(model.input_dense.outputs), 0.0f);
  voice_state_.assign(count(model.voice_gru.outputs), 0.0f);
  noise_state_.assign(count(model.noise_gru.outputs), 0.0f);
  denoise_state_.assign(count(model.denoise_gru.outputs), 0.0f);
  noise_input_.assign(count(model.noise_gru.inputs), 0.0f);
  denoise_input_.assign(count(model.denoise_gru.inputs), 0.0f);
  const std::size_t widest = std::max({count(model.voice_gru.outputs), count(model.noise_gru.outputs),
                                       count(model.denoise_gru.outputs)});
  const std::size_t widest_dense = std::max({count(model.input_dense.outputs),
                                             count(model.denoise_output.outputs),
                                             count(model.voice_output.outputs)});
  // A GRU needs three sums per output and a dense layer one, so 24 GRU outputs need as much room
  // as 72 dense ones.
  acc_.assign(std::max(3 * widest, widest_dense), 0.0f);
  gated_.assign(widest, 0.0f);
}

// The bias is in the same 1/256 units as the products, so it seeds the sums and one scaling covers
// both.
void RnnNetwork::dense(const DenseLayer& layer, const Weights& w, const float* in, float* out) noexcept {
  const std::size_t n_out = count(layer.outputs);
  float* acc = acc_.data();
  for (std::size_t i = 0; i < n_out; ++i) acc[i] = w.bias[i];
  accumulate(w.input.data(), n_out, in, count(layer.inputs), acc, n_out);
  for (std::size_t i = 0; i < n_out; ++i) out[i] = activate(layer.activation, kWeightScale * acc[i], *table_);
}

void RnnNetwork::gru(const GruLayer& layer, const Weights& w, const float* in, std::vector<float>& state) noexcept {
  const std::size_t n = count(layer.outputs);
  const std::size_t stride = 3 * n;
  float* acc = acc_.data();
  float* h = state.data();
  for (std::size_t i = 0; i < stride; ++i) acc[i] = w.bias[i];
  // Input part of all three gates at once, then the recurrent part of update and reset.
  accumulate(w.input.data(), stride, in, count(layer.inputs), acc, stride);
  // Width 2n stops short of the candidate's sums, whose recurrent part needs the reset gate first.
  accumulate(w.recurrent.data(), stride, h, n, acc, 2 * n);
  float* z = acc;
  float* r = acc + n;
  // Works in place: z and r now hold finished gates, while the sums from 2n on stay unscaled until
  // the last loop.
  for (std::size_t i = 0; i < 2 * n; ++i) acc[i] = sigmoid_approx(kWeightScale * acc[i], *table_);
  // The candidate sees the old state through the reset gate.
  float* gated = gated_.data();
  for (std::size_t k = 0; k < n; ++k) gated[k] = h[k] * r[k];
  accumulate(w.recurrent.data() + 2 * n, stride, gated, n, acc + 2 * n, n);
  for (std::size_t i = 0; i < n; ++i) {
    const float candidate = activate(layer.activation, kWeightScale * acc[2 * n + i], *table_);
    // The update gate is the share of old state kept: z = 0.75, h = 0.4 and candidate = 0.8 give
    // 0.3 + 0.2 = 0.5. Overwriting h is safe only here, after both recurrent sums have read it.
    h[i] = z[i] * h[i] + (1.0f - z[i]) * candidate;
  }
}

float RnnNetwork::run(const float* features, float* gains) noexcept {
  const RnnModel& m = *model_;
  const std::size_t n_dense = dense_out_.size();
  const std::size_t n_voice = voice_state_.size();
  const std::size_t n_noise = noise_state_.size();

  dense(m.input_dense, input_dense_w_, features, dense_out_.data());
  gru(m.voice_gru, voice_gru_w_, dense_out_.data(), voice_state_);
  float vad = 0.0f;
  // dense() writes layer.outputs floats, so the voice output layer must have exactly one.
  dense(m.voice_output, voice_output_w_, voice_state_.data(), &vad);

  // The order of the three parts is fixed by the weights' input index, and their lengths must add
  // up to the GRU's inputs, which sized the buffer.
  std::copy_n(dense_out_.data(), n_dense, noise_input_.data());
  std::copy_n(voice_state_.data(), n_voice, noise_input_.data() + n_dense);
  std::copy_n(features, kFeatures, noise_input_.data() + n_dense + n_voice);
  gru(m.noise_gru, noise_gru_w_, noise_input_.data(), noise_state_);

  // Unlike the noise GRU, this one takes no dense output: voice state, noise state, then features.
  std::copy_n(voice_state_.data(), n_voice, denoise_input_.data());
  std::copy_n(noise_state_.data(), n_noise, denoise_input_.data() + n_voice);
  std::copy_n(features, kFeatures, denoise_input_.data() + n_voice + n_noise);
  gru(m.denoise_gru, denoise_gru_w_, denoise_input_.data(), denoise_state_);

  dense(m.denoise_output, denoise_output_w_, denoise_state_.data(), gains);
  return vad;
}

}  // namespace tessaron::rnnoise
