/*
 * Decides which stream formats are accepted and converts frame rates and latencies to the units
 * reported. The functions keep no state and give their answer only through the return value.
 */
#include "apo/src/host/stream_format.h"

#include <algorithm>

namespace tessaron::host {

bool is_supported_format(const StreamFormat& format) noexcept {
  // Written so that a NaN rate fails every comparison and is refused.
  const bool rate_ok = format.frames_per_second >= kMinFrameRate && format.frames_per_second <= kMaxFrameRate;
  return format.format_type == kFloatSubtype && format.samples_per_frame >= kMinChannels &&
         format.samples_per_frame <= kMaxChannels && format.bytes_per_sample_container == 4 &&
         format.valid_bits_per_sample == 32 && rate_ok;
}

bool same_layout(const StreamFormat& a, const StreamFormat& b) noexcept {
  return a.samples_per_frame == b.samples_per_frame && a.frames_per_second == b.frames_per_second;
}

HResult check_format_query(const FormatView& opposite, const FormatView& requested) noexcept {
  if (requested.state == FormatState::Missing) return kPointer;
  if (requested.state != FormatState::Readable || !is_supported_format(requested.format)) {
    return kFormatNotSupported;
  }
  // A missing opposite format is skipped like an unreadable one, leaving the requested format to
  // decide alone.
  if (opposite.state == FormatState::Readable && !same_layout(opposite.format, requested.format)) {
    return kFormatNotSupported;
  }
  return kOk;
}

std::uint32_t frame_rate_to_integer(float frames_per_second) noexcept {
  if (!(frames_per_second > 0.0f)) return 0;  // also NaN
  // This is 2^32, the first float past the range; casting it would be undefined behaviour.
  if (frames_per_second >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(frames_per_second);
}

std::int64_t reported_latency_100ns(std::uint32_t rate, std::uint64_t chain_frames) noexcept {
  const std::uint64_t r = rate == 0 ? 48000u : rate;
  // At 11025 Hz, 60 ms is 661.5 frames, rounded up to 662, which gives 600453 units unless
  // chain_frames is larger. The 64-bit r keeps r * 60 from overflowing.
  const std::uint64_t frames = std::max<std::uint64_t>((r * 60u + 999u) / 1000u, chain_frames);  // ceil(r * 60 / 1000)
  return static_cast<std::int64_t>(frames * 10'000'000u / r);
}

}  // namespace tessaron::host
