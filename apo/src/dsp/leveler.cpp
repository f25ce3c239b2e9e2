#include "apo/src/dsp/leveler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "apo/src/denoise/denoise_types.h"
#include "apo/src/dsp/fast_math.h"
#include "apo/src/dsp/leveler_steps.h"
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

using namespace leveler_detail;

// 10^(db / 20) through exp, which costs about half of pow for the same result to an ulp or two.
float db_to_gain(float db) noexcept { return exp1(db * kLn10Over20); }

// 10 log10(max(power, 1e-12)) through the natural log, the cheaper of the two.
float power_db(float power) noexcept { return kTenOverLn10 * log1(std::max(power, Leveler::kPowerFloor)); }

// Written with selects only (no early return), so that a loop over it vectorises.
inline float compressor_target_db(float level_db, float makeup) noexcept {
  const float d = level_db - kThresholdDb;
  const float above = -kSlope * d;
  const float knee = -kSlope * ((d + kKneeHalfDb) * (d + kKneeHalfDb)) * kKneeScale;
  const float comp = d >= kKneeHalfDb ? above : (d > -kKneeHalfDb ? knee : 0.0f);
  const float make = std::clamp((level_db + kMakeupZeroDb) / kMakeupFadeDb, 0.0f, 1.0f) * kMakeupDb;
  return comp + make * makeup;
}

// The hold counter after one sample's voice activity.
inline std::uint32_t follow_voice(std::uint32_t hold, std::uint32_t hold_len, int voice) noexcept {
  if (voice == denoise::kVoice) return hold_len;
  if (voice == denoise::kVoiceUnknown) return 0;
  return hold > 0 ? hold - 1 : 0;
}

// The makeup's share after the same sample: full while the hold runs and when nothing is known
// of the voice (the leveler then works as if without it), otherwise falling to 0 over the
// hold's length.
inline float follow_makeup(float makeup, float step, std::uint32_t hold, int voice) noexcept {
  if (hold > 0 || voice == denoise::kVoiceUnknown) return 1.0f;
  return std::max(makeup - step, 0.0f);
}

// One sample's slow-gain step for an input level: it adapts only above kMinAdaptLevelDb.
inline float adapt(float gain_db, float level_db, float max_gain_db, float up_step, float down_step) noexcept {
  if (level_db > Leveler::kMinAdaptLevelDb) {
    const float target = std::clamp(Leveler::kTargetDb - level_db, Leveler::kMinAgcGainDb, max_gain_db);
    if (target <= gain_db) return std::max(gain_db - down_step, target);
    return std::min(gain_db + up_step, target);
  }
  return gain_db;
}

// The compressor's gain one sample on, toward its target: fast down, slow up. Both moves are
// computed and one is chosen afterwards, so that the comparison is not on the recursion's path.
inline float follow_target(float gain_db, float target_db, float attack_coef, float release_coef) noexcept {
  const float rising = release_coef * gain_db + (1.0f - release_coef) * target_db;
  const float falling = attack_coef * gain_db + (1.0f - attack_coef) * target_db;
  return gain_db <= target_db ? rising : falling;
}

// The one-pole power follower.
inline float follow_power(float power, float coef, float x) noexcept { return power * coef + (1.0f - coef) * (x * x); }

}  // namespace

namespace leveler_detail {
namespace four {
using L = simd::Lanes4;
using fast_math_detail::four::exp_lanes;
using fast_math_detail::four::log_lanes;
#include "apo/src/dsp/leveler_steps.inc"
}  // namespace four

void own_steps_four(const Steps& s) noexcept { four::own_steps_lanes(s); }
}  // namespace leveler_detail

namespace {

// A conversion over the span, four or eight lanes at a time.
void convert(simd::Width width, const leveler_detail::Steps& s) noexcept {
  if (width == simd::Width::eight) {
    leveler_detail::own_steps_eight(s);
  } else {
    leveler_detail::own_steps_four(s);
  }
}

}  // namespace

float leveler_compressor_target_db(float level_db, float makeup) noexcept {
  return compressor_target_db(level_db, makeup);
}

Leveler::Leveler(std::uint32_t rate, bool threaded, simd::Width width) noexcept
    : in_coef_(one_pole_coef(rate, kInPowerS)),
      agc_gain_db_(threaded ? last_agc_gain_db.load(std::memory_order_relaxed) : 0.0f),
      agc_factor_db_(agc_gain_db_),
      agc_factor_(db_to_gain(agc_gain_db_)),
      up_step_(kUpDbPerS / static_cast<float>(rate)),
      down_step_(kDownDbPerS / static_cast<float>(rate)),
      // fs * 0.12 rounded; the product never ends in exactly one half.
      hold_len_(static_cast<std::uint32_t>((static_cast<std::uint64_t>(rate) * kHoldMs + 500) / 1000)),
      makeup_step_(1.0f / static_cast<float>(hold_len_)),
      out_coef_(one_pole_coef(rate, kOutPowerS)),
      attack_coef_(one_pole_coef(rate, kAttackS)),
      release_coef_(one_pole_coef(rate, kReleaseS)),
      width_(simd::usable(width)) {}

float Leveler::operator()(float x, float max_gain_db, int voice) noexcept {
  hold_ = follow_voice(hold_, hold_len_, voice);
  makeup_ = follow_makeup(makeup_, makeup_step_, hold_, voice);
  in_power_ = follow_power(in_power_, in_coef_, x);
  // The level is only needed while adapting (-inf never adapts).
  const float level_db = hold_ > 0 ? power_db(in_power_) : -std::numeric_limits<float>::infinity();
  agc_gain_db_ = adapt(agc_gain_db_, level_db, max_gain_db, up_step_, down_step_);
  // The slow gain holds still between speech passages: convert it only when it moved.
  if (agc_gain_db_ != agc_factor_db_) {
    agc_factor_db_ = agc_gain_db_;
    agc_factor_ = db_to_gain(agc_gain_db_);
  }
  const float y = x * agc_factor_;

  out_power_ = follow_power(out_power_, out_coef_, y);
  comp_gain_db_ = follow_target(comp_gain_db_, compressor_target_db(power_db(out_power_), makeup_),
                                attack_coef_, release_coef_);
  return y * db_to_gain(comp_gain_db_);
}

// operator() step by step over the span: each of the four recursions (input power, slow gain,
// output power, compressor gain) runs over the whole span on its own, and the logarithms and
// exponentials between them run over the span in lanes. Each recursion takes its samples in
// order with the same operations, and each conversion gets the same argument, so the result
// is operator()'s bit for bit. Where the slow gain did not move, its factor is the conversion
// of the same value (or of the other zero), so converting every sample's gain gives what the
// carried factor gives.
void Leveler::process(float* x, const std::uint8_t* voice, std::size_t n, float max_gain_db) noexcept {
  using leveler_detail::Step;
  if (n == 0) return;
  follow_input(x, voice, n);
  convert(width_, {.step = Step::Levels, .n = n, .in_powers = in_powers_.data(), .holding = holding_.data(),
           .levels = levels_.data()});
  follow_slow_gain(n, max_gain_db);
  convert(width_, {.step = Step::Gains, .n = n, .x = x, .dbs = agc_dbs_.data()});
  agc_factor_db_ = agc_dbs_[n - 1];
  agc_factor_ = db_to_gain(agc_factor_db_);
  follow_output(x, n);
  convert(width_, {.step = Step::Targets, .n = n, .out_powers = out_powers_.data(), .makeup = makeups_.data(),
           .targets = targets_.data()});
  follow_compressor(n);
  convert(width_, {.step = Step::Gains, .n = n, .x = x, .dbs = comp_dbs_.data()});
}

// The recursions keep their state in locals: a member would be stored and reloaded around
// every write of an array, which the compiler cannot tell from the state.

// The hold, the makeup's share and the input power.
void Leveler::follow_input(const float* x, const std::uint8_t* voice, std::size_t n) noexcept {
  std::uint32_t hold = hold_;
  float makeup = makeup_;
  float power = in_power_;
  for (std::size_t i = 0; i < n; ++i) {
    hold = follow_voice(hold, hold_len_, voice[i]);
    makeup = follow_makeup(makeup, makeup_step_, hold, voice[i]);
    power = follow_power(power, in_coef_, x[i]);
    in_powers_[i] = power;
    holding_[i] = hold > 0 ? 1 : 0;
    makeups_[i] = makeup;
  }
  hold_ = hold;
  makeup_ = makeup;
  in_power_ = power;
}

void Leveler::follow_slow_gain(std::size_t n, float max_gain_db) noexcept {
  float gain = agc_gain_db_;
  for (std::size_t i = 0; i < n; ++i) {
    gain = adapt(gain, levels_[i], max_gain_db, up_step_, down_step_);
    agc_dbs_[i] = gain;
  }
  agc_gain_db_ = gain;
}

void Leveler::follow_output(const float* x, std::size_t n) noexcept {
  float power = out_power_;
  for (std::size_t i = 0; i < n; ++i) {
    power = follow_power(power, out_coef_, x[i]);
    out_powers_[i] = power;
  }
  out_power_ = power;
}

void Leveler::follow_compressor(std::size_t n) noexcept {
  float gain = comp_gain_db_;
  for (std::size_t i = 0; i < n; ++i) {
    gain = follow_target(gain, targets_[i], attack_coef_, release_coef_);
    comp_dbs_[i] = gain;
  }
  comp_gain_db_ = gain;
}

}  // namespace tessaron::dsp
