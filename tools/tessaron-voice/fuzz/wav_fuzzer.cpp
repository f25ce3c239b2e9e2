// libFuzzer target: arbitrary bytes as a WAV file. Parsing must succeed or fail with a
// reason; what parses is a documented format, and writes back into a file that parses to the
// same format and length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tessaron-voice/wav_file.h"

using namespace tessaron::tool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  WavAudio audio;
  std::string error;
  if (!parse_wav(bytes, audio, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const WavFormat& f = audio.format;
  if (f.channels < 1 || f.channels > kMaxChannels || f.rate < kMinRate || f.rate > kMaxRate) __builtin_trap();
  if (audio.samples.size() % f.channels != 0) __builtin_trap();
  WavAudio again;
  if (!parse_wav(encode_wav(audio, f.encoding), again, error)) __builtin_trap();
  if (again.format.channels != f.channels || again.format.rate != f.rate || again.format.encoding != f.encoding ||
      again.samples.size() != audio.samples.size()) {
    __builtin_trap();
  }
  return 0;
}
