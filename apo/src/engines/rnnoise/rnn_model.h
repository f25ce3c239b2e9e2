#pragma once
// The RNNoise network's weights as stored in the model blob: six int8 layers, each behind a
// three-byte header (inputs, outputs, activation). The parsed model only views the blob, so
// the blob must outlive it (the embedded blob lives for the whole process).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessaron::rnnoise {

enum class Activation : std::uint8_t { Tanh = 0, Sigmoid = 1, Relu = 2 };

// Weight (j, i) is at j * outputs + i, j being the input index.
struct DenseLayer {
  int inputs = 0;
  int outputs = 0;
  Activation activation = Activation::Tanh;
  std::span<const std::int8_t> weights;  // inputs x outputs
  std::span<const std::int8_t> bias;     // outputs
};

// Three gate blocks side by side in every row: update (0..N-1), reset (N..2N-1) and
// candidate (2N..3N-1); weight (j, i) is at j * 3N + i. The activation is the candidate's.
struct GruLayer {
  int inputs = 0;
  int outputs = 0;
  Activation activation = Activation::Relu;
  std::span<const std::int8_t> input_weights;      // inputs x 3N
  std::span<const std::int8_t> recurrent_weights;  // N x 3N
  std::span<const std::int8_t> bias;               // 3N
};

struct RnnModel {
  DenseLayer input_dense;
  GruLayer voice_gru;
  GruLayer noise_gru;
  GruLayer denoise_gru;
  DenseLayer denoise_output;
  DenseLayer voice_output;
};

enum class ModelError { None, Truncated, NegativeSize, BadActivation, ShapeMismatch, TrailingBytes };

struct ModelParse {
  std::optional<RnnModel> model;  // set exactly when error is None
  ModelError error = ModelError::None;
  int layer = -1;       // 0..5 in blob order for a layer's fault, -1 otherwise
  std::string message;  // empty when the blob was accepted
};

// Accepts only a blob whose six layers chain as the engine wires them (42 features in,
// 22 gains and one voice probability out) and that ends exactly after the last layer.
ModelParse parse_rnn_model(std::span<const unsigned char> blob);

// The model embedded in this module, parsed on first use. A rejected embedded blob is a
// build fault, not a run-time condition: it aborts.
const RnnModel& embedded_rnn_model();
std::span<const unsigned char> embedded_rnn_model_blob() noexcept;

}  // namespace tessaron::rnnoise
