/*
 * Tests the WAV reader and writer against each other in memory, without touching the disk. Files
 * come from encode_wav and go back through parse_wav; the damaged ones are made by patching or
 * cutting a valid file at fixed header offsets. Those offsets hold only while the writer puts a
 * 16-byte format chunk first.
 */
#include "tools/tessaron-voice/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tessaron::tool {
namespace {

// The first channel has factor 1 and the others -0.7, so mixed-up channels change the values.
// Peaks stay within 0.5, which keeps clamping out of the round trip.
WavAudio tone(std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
  WavAudio a;
  a.format.rate = rate;
  a.format.channels = channels;
  a.samples.resize(frames * channels);
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    a.samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i)) * (i % channels == 0 ? 1.0f : -0.7f);
  }
  return a;
}

TEST(Wav, RoundTripKeepsLengthRateChannelsAndValues) {
  struct Case {
    SampleEncoding encoding;
    std::uint16_t channels;
    std::uint32_t rate;
    bool extensible;
    float tolerance;
  };
  // The 16-bit and 24-bit tolerances are one quantization step, while rounding costs at most half
  // of one. Float samples must come back exactly.
  const Case cases[] = {
      {SampleEncoding::Int16, 1, 8000, false, 1.0f / 32768},
      {SampleEncoding::Int24, 2, 44100, false, 1.0f / 8388608},
      {SampleEncoding::Int32, 6, 96000, true, 1e-7f},
      {SampleEncoding::Float32, 8, 384000, true, 0.0f},
      {SampleEncoding::Float32, 3, 22050, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(encoding_name(c.encoding));
    WavAudio in = tone(c.rate, c.channels, 101);
    in.format.encoding = c.encoding;
    in.format.extensible = c.extensible;
    // A plain format chunk has no room for a mask, so 0 is expected back. The mask is carried as a
    // number and not compared with the channel count.
    in.format.channel_mask = c.extensible ? 0x3Fu : 0u;
    WavAudio out;
    std::string error;
    ASSERT_TRUE(parse_wav(encode_wav(in, c.encoding), out, error)) << error;
    EXPECT_EQ(out.format.encoding, c.encoding);
    EXPECT_EQ(out.format.rate, c.rate);
    EXPECT_EQ(out.format.channels, c.channels);
    EXPECT_EQ(out.format.extensible, c.extensible);
    EXPECT_EQ(out.format.channel_mask, in.format.channel_mask);
    ASSERT_EQ(out.samples.size(), in.samples.size());
    for (std::size_t i = 0; i < in.samples.size(); ++i) {
      ASSERT_NEAR(out.samples[i], in.samples[i], c.tolerance) << i;
    }
  }
}

TEST(Wav, IntegerEncodingClampsAndRounds) {
  WavAudio in = tone(16000, 1, 4);
  // At a scale of 32768, 1.5 becomes 49152 and is clamped to 32767, -2.0 is clamped to -32768, and
  // 0.5 is exactly 16384.
  in.samples = {1.5f, -2.0f, 0.5f, -1.0f};
  WavAudio out;
  std::string error;
  ASSERT_TRUE(parse_wav(encode_wav(in, SampleEncoding::Int16), out, error));
  EXPECT_EQ(out.samples, (std::vector<float>{32767.0f / 32768, -1.0f, 0.5f, -1.0f}));
}

// The result is 84 bytes: a 44-byte header and 10 frames of 4 bytes.
std::vector<std::uint8_t> valid_file() {
  WavAudio a = tone(48000, 2, 10);
  return encode_wav(a, SampleEncoding::Int16);
}

TEST(Wav, RejectsBadFilesWithAReason) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  // Overwrites bytes without changing the length, so offset plus patch must stay within the valid
  // file.
  auto with = [](std::size_t offset, std::vector<std::uint8_t> patch) {
    std::vector<std::uint8_t> b = valid_file();
    std::memcpy(b.data() + offset, patch.data(), patch.size());
    return b;
  };
  std::vector<std::uint8_t> cut = valid_file();
  // Leaves 37 of the 40 declared data bytes.
  cut.resize(cut.size() - 3);
  std::vector<std::uint8_t> no_data = valid_file();
  // 36 bytes are the 12-byte RIFF header, an 8-byte chunk header and the 16-byte format body, so
  // the file ends where the data chunk would start.
  no_data.resize(36);
  // The patched offsets are 20 for the format tag, 22 for channels, 24 for the rate and 34 for
  // bits per sample. The channel and rate rows leave the block alignment stale, which works
  // because the parser checks that field last.
  const Case cases[] = {
      {"empty", {}, "not a RIFF/WAVE"},
      {"not riff", with(0, {'R', 'I', 'F', 'X'}), "not a RIFF/WAVE"},
      {"not wave", with(8, {'A', 'V', 'I', ' '}), "not a RIFF/WAVE"},
      {"alaw", with(20, {6, 0}), "unsupported encoding"},
      {"8-bit", with(34, {8, 0}), "unsupported encoding"},
      {"float64", with(20, {3, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 0x02, 0, 16, 0, 64, 0}), "unsupported encoding"},
      {"zero channels", with(22, {0, 0}), "zero channels"},
      {"nine channels", with(22, {9, 0}), "channel count"},
      {"7999 Hz", with(24, {0x3F, 0x1F, 0, 0}), "out of range"},
      {"384001 Hz", with(24, {0x01, 0xDC, 0x05, 0}), "out of range"},
      {"truncated data", cut, "truncated data"},
      {"no data", no_data, "no data chunk"},
  };
  for (const Case& c : cases) {
    WavAudio out;
    std::string error;
    EXPECT_FALSE(parse_wav(c.bytes, out, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(Wav, SkipsUnknownChunksWithPadding) {
  std::vector<std::uint8_t> b = valid_file();
  // Insert an odd-sized "LIST" chunk (3 bytes + 1 pad) between fmt and data.
  const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Offset 36 is the end of the format chunk. The RIFF size is left as it was, since the parser
  // does not use it. If the pad byte were not skipped, the next header would be read one byte
  // early and "data" would be missed.
  b.insert(b.begin() + 36, list.begin(), list.end());
  WavAudio out;
  std::string error;
  ASSERT_TRUE(parse_wav(b, out, error)) << error;
  EXPECT_EQ(out.frames(), 10u);
}

}  // namespace
}  // namespace tessaron::tool
