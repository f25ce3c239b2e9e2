#pragma once
// Paths and file helpers shared by the runtime's tests.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessaron::onnx::testing {

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline std::string model_path(const std::string& file) {
  return std::string(TESSARON_ONNX_MODELS) + "/deepfilternet3/" + file;
}

}  // namespace tessaron::onnx::testing
