#pragma once
// The RNNoise recurrent network: input dense, three GRUs (voice, noise, denoise) and two
// output layers. Holds the recurrent states; all buffers are sized at construction, so run()
// allocates nothing.

#include <vector>

#include "apo/src/engines/rnnoise/rnn_activations.h"
#include "apo/src/engines/rnnoise/rnn_model.h"

namespace tessaron::rnnoise {

class RnnNetwork {
 public:
  // The model must outlive the network.
  explicit RnnNetwork(const RnnModel& model);

  // features: 42 values; gains: 22 values out. Returns the voice probability.
  float run(const float* features, float* gains) noexcept;

  const std::vector<float>& voice_state() const noexcept { return voice_state_; }
  const std::vector<float>& noise_state() const noexcept { return noise_state_; }
  const std::vector<float>& denoise_state() const noexcept { return denoise_state_; }

 private:
  // The int8 weights widened to float once: the per-frame loops then run on plain floats.
  struct Weights {
    std::vector<float> input;
    std::vector<float> recurrent;
    std::vector<float> bias;
  };
  static Weights widen(const DenseLayer& layer);
  static Weights widen(const GruLayer& layer);

  void dense(const DenseLayer& layer, const Weights& w, const float* in, float* out) noexcept;
  void gru(const GruLayer& layer, const Weights& w, const float* in, std::vector<float>& state) noexcept;

  const RnnModel* model_;
  const TanhTable* table_;
  Weights input_dense_w_;
  Weights voice_gru_w_;
  Weights noise_gru_w_;
  Weights denoise_gru_w_;
  Weights denoise_output_w_;
  Weights voice_output_w_;
  std::vector<float> dense_out_;
  std::vector<float> voice_state_;
  std::vector<float> noise_state_;
  std::vector<float> denoise_state_;
  std::vector<float> noise_input_;
  std::vector<float> denoise_input_;
  std::vector<float> acc_;  // 3N weighted sums of the widest layer
  std::vector<float> gated_;  // r * h of the widest GRU
};

}  // namespace tessaron::rnnoise
