#include "apo/src/dsp/leveler.h"

#include <algorithm>
#include <cmath>

#include "apo/src/denoise/denoise_types.h"
#include "apo/src/dsp/time_constant.h"

namespace tessaron::dsp {

static_assert(std::atomic<float>::is_always_lock_free);
constinit std::atomic<float> last_agc_gain_db{0.0f};

namespace {

constexpr float kInPowerS = 0.3f;
constexpr float kOutPowerS = 0.005f;
constexpr float kAttackS = 0.005f;    // while the compressor's gain falls
constexpr float kReleaseS = 0.12f;    // while it rises
constexpr std::uint32_t kHoldMs = 120;

constexpr float kThresholdDb = -31.0f;
constexpr float kKneeHalfDb = 4.0f;                   // an 8 dB knee
constexpr float kSlope = 0.71428573f;                 // 1 - 1 / 3.5
constexpr float kKneeScale = 0.0625f;                 // 1 / (2 * 8 dB)
constexpr float kMakeupDb = 5.714286f;                // the compression at -23 dB: 0 dB there
constexpr float kMakeupZeroDb = 55.0f;                // no makeup at -55 dB and below...
constexpr float kMakeupFadeDb = 10.0f;                // ...full makeup from -45 dB up

// 10^(db / 20) through exp, which costs about half of powf for the same result to an ulp or two.
float db_to_gain(float db) noexcept {
  constexpr float kLn10Over20 = 0.115129255f;
  return std::exp(db * kLn10Over20);
}

// 10 log10(max(power, 1e-12)) through the natural log: the library's log10f is computed from
// logf anyway, at twice its cost.
float power_db(float power) noexcept {
  constexpr float kTenOverLn10 = 4.34294482f;
  return kTenOverLn10 * std::log(std::max(power, Leveler::kPowerFloor));
}

}  // namespace

float leveler_compressor_target_db(float level_db) noexcept {
  const float d = level_db - kThresholdDb;
  float comp = 0.0f;
  if (d >= kKneeHalfDb) {
    comp = -kSlope * d;
  } else if (d > -kKneeHalfDb) {
    comp = -kSlope * ((d + kKneeHalfDb) * (d + kKneeHalfDb)) * kKneeScale;
  }
  const float make = std::clamp((level_db + kMakeupZeroDb) / kMakeupFadeDb, 0.0f, 1.0f) * kMakeupDb;
  return comp + make;
}

Leveler::Leveler(std::uint32_t rate, bool threaded) noexcept
    : in_coef_(one_pole_coef(rate, kInPowerS)),
      agc_gain_db_(threaded ? last_agc_gain_db.load(std::memory_order_relaxed) : 0.0f),
      agc_factor_db_(agc_gain_db_),
      agc_factor_(db_to_gain(agc_gain_db_)),
      up_step_(kUpDbPerS / static_cast<float>(rate)),
      down_step_(kDownDbPerS / static_cast<float>(rate)),
      // fs * 0.12 rounded; the product never ends in exactly one half.
      hold_len_(static_cast<std::uint32_t>((static_cast<std::uint64_t>(rate) * kHoldMs + 500) / 1000)),
      out_coef_(one_pole_coef(rate, kOutPowerS)),
      attack_coef_(one_pole_coef(rate, kAttackS)),
      release_coef_(one_pole_coef(rate, kReleaseS)) {}

float Leveler::operator()(float x, float max_gain_db, int voice) noexcept {
  if (voice == denoise::kVoice) {
    hold_ = hold_len_;
  } else if (voice == denoise::kVoiceUnknown) {
    hold_ = 0;
  } else if (hold_ > 0) {
    --hold_;
  }

  in_power_ = in_power_ * in_coef_ + (1.0f - in_coef_) * (x * x);
  if (hold_ > 0) {
    // The level is only needed while adapting.
    const float level = power_db(in_power_);
    if (level > kMinAdaptLevelDb) {
      const float target = std::clamp(kTargetDb - level, kMinAgcGainDb, max_gain_db);
      if (target <= agc_gain_db_) {
        agc_gain_db_ = std::max(agc_gain_db_ - down_step_, target);
      } else {
        agc_gain_db_ = std::min(agc_gain_db_ + up_step_, target);
      }
    }
  }
  // The slow gain holds still between speech passages: convert it only when it moved.
  if (agc_gain_db_ != agc_factor_db_) {
    agc_factor_db_ = agc_gain_db_;
    agc_factor_ = db_to_gain(agc_gain_db_);
  }
  const float y = x * agc_factor_;

  out_power_ = out_power_ * out_coef_ + (1.0f - out_coef_) * (y * y);
  const float target = leveler_compressor_target_db(power_db(out_power_));
  const float c = comp_gain_db_ <= target ? release_coef_ : attack_coef_;
  comp_gain_db_ = c * comp_gain_db_ + (1.0f - c) * target;
  return y * db_to_gain(comp_gain_db_);
}

}  // namespace tessaron::dsp
