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

// A file stored as hex text (any case, line breaks ignored); empty if unreadable or not hex.
inline std::vector<uint8_t> read_hex_bytes(const std::string& path) {
  std::ifstream file(path);
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c; file.get(c);) {
    if (c == '\n' || c == '\r') continue;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return {};
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) return {};
  return bytes;
}

inline std::string model_path(const std::string& file) {
  return std::string(TESSARON_ONNX_MODELS) + "/deepfilternet3/" + file;
}

}  // namespace tessaron::onnx::testing
