#pragma once
// Just enough RIFF/WAVE for the stand-in's recordings: reads 16-bit PCM and 32-bit float
// (plain or extensible), writes 32-bit float.

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct Recording {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::vector<float> samples;  // interleaved
};

// False with `error` set when the file cannot be read or is not one of those formats.
bool read_wav(const std::string& path, Recording& out, std::string& error);
bool write_wav_float(const std::string& path, const Recording& recording);

}  // namespace standin
