#include "apo/src/dsp/leveler.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <type_traits>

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
inline float compressor_target_db(float level_db) noexcept {
  const float d = level_db - kThresholdDb;
  const float above = -kSlope * d;
  const float knee = -kSlope * ((d + kKneeHalfDb) * (d + kKneeHalfDb)) * kKneeScale;
  const float comp = d >= kKneeHalfDb ? above : (d > -kKneeHalfDb ? knee : 0.0f);
  const float make = std::clamp((level_db + kMakeupZeroDb) / kMakeupFadeDb, 0.0f, 1.0f) * kMakeupDb;
  return comp + make;
}

// The hold counter after one sample's voice activity.
inline std::uint32_t follow_voice(std::uint32_t hold, std::uint32_t hold_len, int voice) noexcept {
  if (voice == denoise::kVoice) return hold_len;
  if (voice == denoise::kVoiceUnknown) return 0;
  return hold > 0 ? hold - 1 : 0;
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

float leveler_compressor_target_db(float level_db) noexcept { return compressor_target_db(level_db); }

Leveler::Leveler(std::uint32_t rate, bool threaded, simd::Width width) noexcept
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
      release_coef_(one_pole_coef(rate, kReleaseS)),
      width_(simd::usable(width)) {}

float Leveler::operator()(float x, float max_gain_db, int voice) noexcept {
  hold_ = follow_voice(hold_, hold_len_, voice);
  in_power_ = in_power_ * in_coef_ + (1.0f - in_coef_) * (x * x);
  // The level is only needed while adapting (-inf never adapts).
  const float level_db = hold_ > 0 ? power_db(in_power_) : -std::numeric_limits<float>::infinity();
  agc_gain_db_ = adapt(agc_gain_db_, level_db, max_gain_db, up_step_, down_step_);
  // The slow gain holds still between speech passages: convert it only when it moved.
  if (agc_gain_db_ != agc_factor_db_) {
    agc_factor_db_ = agc_gain_db_;
    agc_factor_ = db_to_gain(agc_gain_db_);
  }
  const float y = x * agc_factor_;

  out_power_ = out_power_ * out_coef_ + (1.0f - out_coef_) * (y * y);
  comp_gain_db_ = follow_target(comp_gain_db_, compressor_target_db(power_db(out_power_)),
                                attack_coef_, release_coef_);
  return y * db_to_gain(comp_gain_db_);
}

// operator() in a pipeline of chunks. Its four recursions (input power, slow gain, output
// power, compressor gain) are separated by logarithms and exponentials, so on their own each
// would wait on itself sample after sample. Here one step runs the input power on chunk t,
// the slow gain on chunk t-1, the output power on chunk t-2 and the compressor's gain on
// chunk t-3 in one loop, where the four depend only on their own previous samples and the
// core overlaps them; then the library calls of the same step, each in a loop of its own
// over its chunk. Each recursion still takes its samples in order with the same operations,
// and each call gets the same argument, so the result is the same bit for bit. State lives in
// locals: a member would be stored and reloaded around every write through x, which might
// alias it.
void Leveler::process(float* x, const std::uint8_t* voice, std::size_t n, float max_gain_db) noexcept {
  const std::uint32_t hold_len = hold_len_;
  const float in_coef = in_coef_;
  const float up_step = up_step_;
  const float down_step = down_step_;
  const float out_coef = out_coef_;
  const float attack_coef = attack_coef_;
  const float release_coef = release_coef_;
  std::uint32_t hold = hold_;
  float in_power = in_power_;
  float agc_db = agc_gain_db_;
  float factor_db = agc_factor_db_;
  float factor = agc_factor_;
  float out_power = out_power_;
  float comp_db = comp_gain_db_;
  float* const in_powers = in_powers_.data();
  std::uint8_t* const holding = holding_.data();
  float* const levels = levels_.data();
  float* const agc_dbs = agc_dbs_.data();
  float* const out_powers = out_powers_.data();
  float* const targets = targets_.data();
  float* const comp_dbs = comp_dbs_.data();

  // The recursions, one sample each.
  const auto input_power = [&](std::size_t i) {
    hold = follow_voice(hold, hold_len, voice[i]);
    in_power = in_power * in_coef + (1.0f - in_coef) * (x[i] * x[i]);
    in_powers[i] = in_power;
    holding[i] = hold > 0 ? 1 : 0;
  };
  const auto slow_gain = [&](std::size_t i) {
    agc_db = adapt(agc_db, levels[i], max_gain_db, up_step, down_step);
    agc_dbs[i] = agc_db;
  };
  const auto output_power = [&](std::size_t i) {
    out_power = out_power * out_coef + (1.0f - out_coef) * (x[i] * x[i]);
    out_powers[i] = out_power;
  };
  const auto compressor_gain = [&](std::size_t i) {
    comp_db = follow_target(comp_db, targets[i], attack_coef, release_coef);
    comp_dbs[i] = comp_db;
  };

  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  const auto begin = [&](std::size_t c) { return c * kChunk; };
  const auto end = [&](std::size_t c) { return std::min(n, (c + 1) * kChunk); };
  // The steps between the recursions, four or eight values at a time.
  const auto own = width_ == simd::Width::eight ? &own_steps_eight : &own_steps_four;
  const auto span = [&](std::size_t c) { return c < chunks ? Span{begin(c), end(c)} : Span{}; };
  const auto own_steps = [&](std::size_t c1, std::size_t c2, std::size_t c3, std::size_t c4) {
    Steps steps{x, in_powers, holding, levels, agc_dbs, out_powers, targets, comp_dbs,
                span(c1), span(c2), span(c3), span(c4), c4 < chunks && end(c1) - begin(c1) == kChunk};
    own(steps);
    // Where the gain did not move, its factor is the conversion of the same value (or of the
    // other zero), so converting every sample's gain gives what the carried factor gives.
    if (c2 < chunks) {
      factor_db = agc_dbs[end(c2) - 1];
      factor = db_to_gain(factor_db);
    }
  };

  // The recursions of the chunks a step has, in one loop: also while the pipeline fills and
  // drains, where only some of the four have a chunk. A chunk that is not full (the span's
  // last) runs its recursion alone.
  const auto full = [&](std::size_t c) { return c < chunks && end(c) - begin(c) == kChunk; };
  const auto together = [&](auto r1, auto r2, auto r3, auto r4, std::size_t b1, std::size_t b2, std::size_t b3,
                            std::size_t b4) {
    for (std::size_t k = 0; k < kChunk; ++k) {
      if constexpr (decltype(r4)::value) compressor_gain(b4 + k);
      if constexpr (decltype(r3)::value) output_power(b3 + k);
      if constexpr (decltype(r2)::value) slow_gain(b2 + k);
      if constexpr (decltype(r1)::value) input_power(b1 + k);
    }
  };
  using On = std::true_type;
  using Off = std::false_type;
  for (std::size_t t = 0; t < chunks + 3; ++t) {
    // t - k as an unsigned chunk index: past the end when t < k.
    const std::size_t c1 = t, c2 = t - 1, c3 = t - 2, c4 = t - 3;
    const bool in1 = c1 < chunks, in2 = c2 < chunks, in3 = c3 < chunks, in4 = c4 < chunks;
    const bool all_full = (!in1 || full(c1)) && (!in2 || full(c2)) && (!in3 || full(c3)) && (!in4 || full(c4));
    const std::size_t b1 = begin(c1), b2 = begin(c2), b3 = begin(c3), b4 = begin(c4);
    const int pattern = (in1 ? 1 : 0) | (in2 ? 2 : 0) | (in3 ? 4 : 0) | (in4 ? 8 : 0);
    if (all_full && pattern == 15) {
      together(On{}, On{}, On{}, On{}, b1, b2, b3, b4);
    } else if (all_full && pattern == 3) {
      together(On{}, On{}, Off{}, Off{}, b1, b2, b3, b4);
    } else if (all_full && pattern == 7) {
      together(On{}, On{}, On{}, Off{}, b1, b2, b3, b4);
    } else if (all_full && pattern == 14) {
      together(Off{}, On{}, On{}, On{}, b1, b2, b3, b4);
    } else if (all_full && pattern == 12) {
      together(Off{}, Off{}, On{}, On{}, b1, b2, b3, b4);
    } else {
      if (in4) for (std::size_t i = begin(c4); i < end(c4); ++i) compressor_gain(i);
      if (in3) for (std::size_t i = begin(c3); i < end(c3); ++i) output_power(i);
      if (in2) for (std::size_t i = begin(c2); i < end(c2); ++i) slow_gain(i);
      if (in1) for (std::size_t i = begin(c1); i < end(c1); ++i) input_power(i);
    }
    own_steps(c1, c2, c3, c4);
  }

  hold_ = hold;
  in_power_ = in_power;
  agc_gain_db_ = agc_db;
  agc_factor_db_ = factor_db;
  agc_factor_ = factor;
  out_power_ = out_power;
  comp_gain_db_ = comp_db;
}

}  // namespace tessaron::dsp
