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
  void dense(const DenseLayer& layer, const float* in, float* out) noexcept;
  void gru(const GruLayer& layer, const float* in, std::vector<float>& state) noexcept;

  const RnnModel* model_;
  const TanhTable* table_;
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
