#pragma once
// Raw 32-bit float files (native byte order, no header): the form the test fixtures made by
// sox and the reference scripts share. Test-only; a missing or unreadable file reads as empty,
// which every caller treats as "fixture not made".
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

namespace tessaron::test {

inline std::vector<float> read_raw_f32(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> x;
  if (!in) return x;
  in.seekg(0, std::ios::end);
  const auto bytes = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  x.resize(bytes / sizeof(float));
  in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(float)));
  if (!in) x.clear();
  return x;
}

inline bool write_raw_f32(const std::filesystem::path& path, std::span<const float> x) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size_bytes()));
  return static_cast<bool>(out);
}

}  // namespace tessaron::test
