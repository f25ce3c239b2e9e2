/*
 * Turns audio samples into meter levels and recordings of fixed length. Peaks pass between threads
 * through raise_peak and take_peak; MeterDisplay::poll then converts them to dB and applies the
 * decay. MeterDisplay has no locking of its own, so its calls belong on one thread.
 */
#include "tray/voice/core/meter_levels.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tessaron::voice {

void raise_peak(std::atomic<std::uint32_t>& peak, float value) noexcept {
  if (!(value > 0.0f)) return;  // also drops NaN: nothing to raise
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  std::uint32_t current = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the loop ends as soon as another thread has stored a
  // peak at least as high. Relaxed order is enough because the peak announces no other data.
  while (current < bits && !peak.compare_exchange_weak(current, bits, std::memory_order_relaxed)) {
  }
}

float take_peak(std::atomic<std::uint32_t>& peak) noexcept {
  return std::bit_cast<float>(peak.exchange(0, std::memory_order_relaxed));
}

float max_abs(std::span<const float> samples) noexcept {
  float m = 0.0f;
  // A NaN sample is skipped, since std::max keeps m when the comparison is false.
  for (float s : samples) m = std::max(m, std::fabs(s));
  return m;
}

void mix_to_mono(const float* interleaved, std::size_t frames, std::size_t channels, bool silent,
                 float* out) noexcept {
  if (silent || interleaved == nullptr || channels == 0) {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  const float scale = 1.0f / static_cast<float>(channels);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    const float* frame = interleaved + f * channels;
    for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
    const float mean = channels == 1 ? sum : sum * scale;
    out[f] = std::isfinite(mean) ? mean : 0.0f;
  }
}

std::vector<float> resample_recording(std::span<const float> samples) {
  std::vector<float> out(kRecordingSamples, 0.0f);
  const std::size_t n = samples.size();
  if (n == 0) return out;
  for (std::size_t i = 0; i < kRecordingSamples; ++i) {
    // With n = 120000, output 1 reads x = 0.5, halfway between inputs 0 and 1. The last output
    // reads x = 119999.5, where b is held at the last sample.
    const double x = static_cast<double>(n) * static_cast<double>(i) / static_cast<double>(kRecordingSamples);
    const std::size_t a = static_cast<std::size_t>(std::floor(x));
    const std::size_t b = std::min(n - 1, a + 1);
    const double t = x - static_cast<double>(a);
    out[i] = static_cast<float>(samples[a] + (static_cast<double>(samples[b]) - samples[a]) * t);
  }
  return out;
}

float peak_to_db(float peak) noexcept {
  if (!(peak > 0.0f)) return static_cast<float>(kFloorDb);
  return std::clamp(20.0f * std::log10(peak), static_cast<float>(kFloorDb), 0.0f);
}

int round_level(float db) noexcept { return static_cast<int>(std::lround(db)); }

MeterDisplay::Levels MeterDisplay::poll(std::uint64_t now_ms, float peak_before, float peak_after) noexcept {
  // A clock that steps back counts as no time, which avoids an unsigned wrap.
  const std::uint64_t since = now_ms >= last_poll_ms_ ? now_ms - last_poll_ms_ : 0;
  const std::uint64_t elapsed = std::min(since, kMaxElapsedMs);
  last_poll_ms_ = now_ms;
  const float decay = kDecayDbPerMs * static_cast<float>(elapsed);
  if (peak_before >= kOverloadPeak) overload_until_ms_ = now_ms + kOverloadHoldMs;
  // Rises at once and falls slowly: 40 ms lowers it by 1.8 dB. peak_to_db never goes below the
  // floor, so neither does the shown level.
  shown_before_db_ = std::max(shown_before_db_ - decay, peak_to_db(peak_before));
  shown_after_db_ = std::max(shown_after_db_ - decay, peak_to_db(peak_after));
  return {round_level(shown_before_db_), round_level(shown_after_db_), now_ms < overload_until_ms_};
}

void MeterDisplay::reset() noexcept { *this = MeterDisplay{}; }

}  // namespace tessaron::voice
