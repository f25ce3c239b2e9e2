// The detector's decisions: what counts as a pause, whether a series starts and holds like a
// hum, and the states Idle, Candidate and Engaged.
#include "apo/src/dsp/hum/detector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "apo/src/dsp/hum/detector_detail.h"

namespace tessaron::dsp {

using namespace hum_detail;

// Empty rest slots hold infinity, which the pause tests skip as not yet known. input_fill_ starts
// at taps_.size() - 1, so the zeroed start of input_ serves as the filter's history for the first
// hop.
void HumDetector::reset() noexcept {
  std::fill(input_.begin(), input_.end(), 0.0f);
  input_fill_ = taps_.size() - 1;
  hop_left_ = kHop * decimation_;
  own_from_ = kNoOwnRest;
  analysed_ = false;
  write_ = 0;
  filled_ = 0;
  fresh_ = 0;
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  std::fill(screen_ring_.begin(), screen_ring_.end(), 0.0f);
  frame_power_.fill(0.0f);
  frame_write_ = 0;
  screen_write_ = 0;
  idle_turn_ = false;
  rest_history_.fill(std::numeric_limits<float>::infinity());
  rest_index_ = 0;
  rest_sum_ = 0.0;
  rest_count_ = 0;
  rest_floor_ = 0.0f;
  mask_.fill(0);
  off_runs_.fill(0);
  found_.fill(0);
  found_count_ = 0;
  harmonic_count_ = 0;
  state_ = State::Idle;
  fundamental_hz_ = 0.0f;
  tracked_hz_ = 0.0f;
  series_power_ = 0.0f;
  agree_ = 0;
  misses_ = 0;
  seen_pause_ = false;
  restarted_ = false;
}

void HumDetector::take_mask(bool engaged_pause) noexcept {
  if (state_ != State::Engaged) {
    mask_ = found_;
    off_runs_.fill(0);
    harmonic_count_ = found_count_;
    return;
  }
  // Engaged: which harmonics stand above the floor is judged in pauses only, where speech
  // lines cannot pose as hum; between pauses the set stays as it is.
  if (!engaged_pause) return;
  harmonic_count_ = found_count_;
  // A harmonic comes on at the first pause that finds it, but goes off after kHarmonicOffRuns
  // pauses in a row without it; a find in between restarts the count. Those past found_count_ go
  // off at once.
  for (std::size_t k = 1; k < kMaxHarmonics; ++k) {
    if (k > found_count_) {
      mask_[k] = 0;
    } else if (found_[k]) {
      mask_[k] = 1;
      off_runs_[k] = 0;
    } else if (mask_[k] && ++off_runs_[k] >= kHarmonicOffRuns) {
      mask_[k] = 0;
      off_runs_[k] = 0;
    }
  }
}

// Judges the spectrum outside the series' lines, whereas is_pause judges the time-domain rest.
// Until kFloorWarmup rests are known there is no floor to trust and the answer is no.
bool HumDetector::quiet_besides(const Series& s) const noexcept {
  std::size_t known = 0;
  for (float r : rest_history_) known += std::isfinite(r) ? 1 : 0;
  return known >= kFloorWarmup && other_power(s.f0_hz) <= kPauseFloorRatio * rest_floor_;
}

bool HumDetector::is_pause(const Series& s, float rest) noexcept {
  float floor = std::numeric_limits<float>::infinity();
  std::size_t known = 0;
  for (float r : rest_history_) {
    if (std::isfinite(r)) {
      floor = std::min(floor, r);
      ++known;
    }
  }
  // This test needs no history, so a pause can be recognised before the floor has warmed up.
  if (rest <= kPauseSeriesRatio * s.power) return true;
  return known >= kFloorWarmup && rest <= kPauseFloorRatio * floor;
}

void HumDetector::remember_rest(float rest) noexcept {
  rest_history_[rest_index_] = rest;
  rest_index_ = (rest_index_ + 1) % kFloorHistory;
  // The minimum is taken afresh because the slot just overwritten may have held it.
  rest_floor_ = *std::min_element(rest_history_.begin(), rest_history_.end());
}

// Walks back from the newest frame, which lies just before frame_write_. Adding kFrames keeps the
// unsigned index from wrapping: with frame_write_ 0 and j 0 it is 15 of 16. `frames` must not
// exceed kFrames.
bool HumDetector::never_under(float power, std::size_t frames) const noexcept {
  for (std::size_t j = 0; j < frames; ++j) {
    if (frame_power_[(frame_write_ + kFrames - 1 - j) % kFrames] < kUnderShare * power) return false;
  }
  return true;
}

bool HumDetector::starts_like_hum(float power) const noexcept {
  // Oldest to newest: frames without the series may only come before all frames with it (a
  // hum that began inside the window), and the last hop must hold it throughout.
  bool seen = false;
  for (std::size_t j = 0; j < kFrames; ++j) {
    const bool holds = frame_power_[(frame_write_ + j) % kFrames] >= kUnderShare * power;
    if (seen && !holds) return false;
    seen = seen || holds;
  }
  // The last hop is 1024 / 256 = 4 frames. Twelve frames without the series and then four with it
  // pass; three at the end do not, nor does a window without it.
  return never_under(power, kHop / kFrameLength);
}

void HumDetector::analyse(std::size_t fresh) noexcept {
  float rest = 0.0f;
  if (rest_count_ > 0) {
    rest = static_cast<float>(rest_sum_ / rest_count_);
  } else {
    double sum = 0.0;
    for (std::size_t i = 0; i < kWindow; ++i) {
      // The oldest sample is at write_ and must meet window_[0]: with write_ 1024, ring_[1024]
      // gets weight 0 and ring_[1023] weight 4095.
      const float v = ring_[i] * window_[(i + kWindow - write_) % kWindow];
      sum += static_cast<double>(v) * v;
    }
    rest = static_cast<float>(sum / window_sum_sq_);
  }
  rest_sum_ = 0.0;
  rest_count_ = 0;
  restarted_ = false;
  update_frames(fresh);
  // Listening: the full analysis only once the quarter-rate look finds a series worth it.
  if (!screen(fresh)) {
    mask_.fill(0);
    harmonic_count_ = 0;
    series_power_ = 0.0f;
    // The floor keeps learning while nothing is found, so a later candidate can be compared with
    // it.
    remember_rest(rest);
    return;
  }
  window_ring(ring_.data(), write_, window_.data(), kWindow, frame_.data());
  fft_->forward(frame_.data(), spectrum_.data(), work_.data());
  compute_salience(kWindow / 2 + 1, std::min(kTopHz, kUsableShare * analysis_rate_));

  auto valid = [](const Series& s) { return s.found >= 1 && s.score >= kValidScore; };

  if (state_ == State::Engaged) {
    const float ref = tracked_hz_ > 0.0f ? tracked_hz_ : fundamental_hz_;
    const Series s = refine(ref, true);
    take_mask(is_pause(s, rest));
    if (valid(s) && std::fabs(s.f0_hz - ref) <= kEngagedHz) {
      misses_ = 0;
      fundamental_hz_ = s.f0_hz;
      series_power_ = s.power;
    } else if (++misses_ >= kMissesToRelease) {
      state_ = State::Idle;
      mask_.fill(0);
      harmonic_count_ = 0;
    }
    remember_rest(rest);
    return;
  }

  if (state_ == State::Candidate) {
    const float ref = tracked_hz_ > 0.0f ? tracked_hz_ : fundamental_hz_;
    const Series s = refine(ref, true);
    take_mask(false);
    // The tiny terms keep the logarithm finite when a power is zero. Twice the power is about 3
    // dB.
    const float level_db = 10.0f * std::log10((s.power + 1e-30f) / (series_power_ + 1e-30f));
    if (valid(s) && std::fabs(s.f0_hz - fundamental_hz_) <= kAgreeHz && std::fabs(level_db) <= kAgreeDb &&
        never_under(s.power, kHop / kFrameLength)) {
      seen_pause_ = seen_pause_ || is_pause(s, rest) || quiet_besides(s);
      remember_rest(rest);
      ++agree_;
      fundamental_hz_ = s.f0_hz;
      series_power_ = s.power;
      // A hum that began inside the window may become a candidate, but must fill all 16 frames
      // before it engages.
      if (agree_ >= kAgreeNeeded && seen_pause_ && never_under(s.power, kFrames)) {
        state_ = State::Engaged;
        misses_ = 0;
        off_runs_.fill(0);
      }
      return;
    }
  }

  // Reached from Idle and also by a candidate that just failed to agree, so a different series can
  // be taken up in the same analysis.
  const Series s = search();
  take_mask(false);
  if (valid(s) && starts_like_hum(s.power)) {
    // Must be read before state_ and fundamental_hz_ are overwritten. On the same fundamental the
    // agreement count still starts again at 1, but restarted_ stays false, so the tracker need not
    // start afresh.
    const bool same = state_ == State::Candidate && std::fabs(s.f0_hz - fundamental_hz_) <= kAgreeHz;
    seen_pause_ = is_pause(s, rest) || quiet_besides(s);
    state_ = State::Candidate;
    agree_ = 1;
    fundamental_hz_ = s.f0_hz;
    series_power_ = s.power;
    restarted_ = !same;
  } else {
    state_ = State::Idle;
    mask_.fill(0);
    harmonic_count_ = 0;
    series_power_ = 0.0f;
  }
  remember_rest(rest);
}

}  // namespace tessaron::dsp
