#pragma once
// The one stream format the processing object accepts, and the decisions built on it: the
// format queries of the audio engine and the latency it reports.

#include <cstdint>

#include "apo/src/host/apo_result.h"
#include "apo/src/host/class_identifier.h"

namespace tessaron::host {

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT {00000003-0000-0010-8000-00AA00389B71}.
inline constexpr Guid kFloatSubtype{0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

inline constexpr std::uint32_t kMinChannels = 1;
inline constexpr std::uint32_t kMaxChannels = 8;
inline constexpr float kMinFrameRate = 8000.0f;
inline constexpr float kMaxFrameRate = 384000.0f;

// The fields of the engine's uncompressed audio format record.
struct StreamFormat {
  Guid format_type;
  std::uint32_t samples_per_frame = 0;
  std::uint32_t bytes_per_sample_container = 0;
  std::uint32_t valid_bits_per_sample = 0;
  float frames_per_second = 0.0f;
  std::uint32_t channel_mask = 0;
};

// How a format pointer handed in by the engine turned out.
enum class FormatState : std::uint8_t {
  Missing,     // the pointer was null
  Unreadable,  // the media type would not describe itself
  Readable,
};

struct FormatView {
  FormatState state = FormatState::Missing;
  StreamFormat format;
};

// Interleaved 32-bit float, 1 to 8 channels, 8000 to 384000 frames per second. The channel
// mask is not looked at: the chain mixes every channel to mono anyway.
bool is_supported_format(const StreamFormat& format) noexcept;

// Same channel count and frame rate: the object neither converts nor resamples.
bool same_layout(const StreamFormat& a, const StreamFormat& b) noexcept;

// The answer to IsInputFormatSupported / IsOutputFormatSupported. The object never proposes
// a format of its own: S_OK means "the requested one". An opposite format that cannot be read
// is ignored.
HResult check_format_query(const FormatView& opposite, const FormatView& requested) noexcept;

// The frame rate as an integer, truncated and saturated to [0, 2^32-1].
std::uint32_t frame_rate_to_integer(float frames_per_second) noexcept;

// The latency reported to the engine, in 100-nanosecond units: the larger of 60 ms of whole
// frames and the locked chain's `chain_frames`, at `rate` (48000 Hz while no stream has been
// locked). HighQuality's chain runs longer than 60 ms; reporting less would let the engine
// misalign what it mixes with this stream.
std::int64_t reported_latency_100ns(std::uint32_t rate, std::uint64_t chain_frames = 0) noexcept;

}  // namespace tessaron::host
