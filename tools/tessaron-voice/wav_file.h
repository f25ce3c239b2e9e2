#pragma once
// RIFF/WAVE reading and writing for the offline processor and the Windows tests' stand-in
// (one reader for both): PCM 16, 24 and 32-bit integer and 32-bit float, 1 to 8 channels, 8000 to 384000 Hz. Samples are held as interleaved floats
// in [-1, 1) for integer formats.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaron::tool {

enum class SampleEncoding : std::uint8_t { Int16, Int24, Int32, Float32 };

struct WavFormat {
  SampleEncoding encoding = SampleEncoding::Int16;
  std::uint16_t channels = 1;
  std::uint32_t rate = 48000;
  bool extensible = false;         // written back as WAVE_FORMAT_EXTENSIBLE
  std::uint32_t channel_mask = 0;  // only with `extensible`
};

struct WavAudio {
  WavFormat format;
  std::vector<float> samples;  // interleaved, frames * channels

  std::size_t frames() const { return format.channels == 0 ? 0 : samples.size() / format.channels; }
};

inline constexpr std::uint32_t kMinRate = 8000;
inline constexpr std::uint32_t kMaxRate = 384000;
inline constexpr std::uint16_t kMaxChannels = 8;

// Parses a whole file image. On failure returns false and sets `error` to one line naming the
// problem.
bool parse_wav(const std::vector<std::uint8_t>& bytes, WavAudio& out, std::string& error);

// Reads and parses a file.
bool read_wav(const std::filesystem::path& path, WavAudio& out, std::string& error);

// The file image for `audio` in `encoding` (integer samples are rounded and clamped).
std::vector<std::uint8_t> encode_wav(const WavAudio& audio, SampleEncoding encoding);

const char* encoding_name(SampleEncoding encoding);

}  // namespace tessaron::tool
