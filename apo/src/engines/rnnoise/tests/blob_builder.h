#pragma once
// Builds RNNoise model blobs for tests: six layers with chosen shapes and weights drawn from
// a fixed seed, so a test can make small valid models and precise corruptions of them.

#include <cstdint>
#include <random>
#include <vector>

namespace tessaron::rnnoise::testing {

struct LayerShape {
  int inputs;
  int outputs;
  int activation;
  bool gru;
};

// The shipped model's shapes, in blob order.
inline std::vector<LayerShape> shipped_shapes() {
  return {{42, 24, 0, false}, {24, 24, 2, true}, {90, 48, 2, true},
          {114, 96, 2, true}, {96, 22, 1, false}, {24, 1, 1, false}};
}

// A small model that chains: 42 -> 3 dense, 3 -> 2 voice GRU, 47 -> 1 noise GRU,
// 45 -> 2 denoise GRU, 2 -> 22 and 2 -> 1 outputs.
inline std::vector<LayerShape> small_shapes() {
  return {{42, 3, 0, false}, {3, 2, 2, true}, {47, 1, 2, true}, {45, 2, 2, true}, {2, 22, 1, false},
          {2, 1, 1, false}};
}

inline std::size_t payload_size(const LayerShape& s) {
  const auto in = static_cast<std::size_t>(s.inputs);
  const auto out = static_cast<std::size_t>(s.outputs);
  return s.gru ? in * 3 * out + out * 3 * out + 3 * out : in * out + out;
}

inline std::vector<std::uint8_t> build_blob(const std::vector<LayerShape>& shapes, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(-128, 127);
  std::vector<std::uint8_t> blob;
  for (const auto& s : shapes) {
    blob.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(s.inputs)));
    blob.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(s.outputs)));
    blob.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(s.activation)));
    const std::size_t n = payload_size(s);
    for (std::size_t i = 0; i < n; ++i) blob.push_back(static_cast<std::uint8_t>(value(rng)));
  }
  return blob;
}

// Offset of layer `index`'s header in a blob of these shapes.
inline std::size_t header_offset(const std::vector<LayerShape>& shapes, std::size_t index) {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < index; ++i) offset += 3 + payload_size(shapes[i]);
  return offset;
}

}  // namespace tessaron::rnnoise::testing
