#include "apo/src/dsp/leveler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <type_traits>

#include "apo/src/denoise/denoise_types.h"
#include "apo/src/dsp/fast_math.h"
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

// 10^(db / 20) through exp, which costs about half of pow for the same result to an ulp or two.
constexpr float kLn10Over20 = 0.115129255f;
float db_to_gain(float db) noexcept { return exp1(db * kLn10Over20); }

// 10 log10(max(power, 1e-12)) through the natural log, the cheaper of the two.
constexpr float kTenOverLn10 = 4.34294482f;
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

// compressor_target_db on four levels at once, with the same operations on each: SSE2's max and
// min return their second operand unless the first compares greater (less), which is how
// std::clamp's std::max and std::min choose, NaN and signed zeros included.
inline __m128 compressor_target_db(__m128 level_db) noexcept {
  const __m128 d = _mm_sub_ps(level_db, _mm_set1_ps(kThresholdDb));
  const __m128 above = _mm_mul_ps(_mm_set1_ps(-kSlope), d);
  const __m128 dk = _mm_add_ps(d, _mm_set1_ps(kKneeHalfDb));
  const __m128 knee = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(-kSlope), _mm_mul_ps(dk, dk)), _mm_set1_ps(kKneeScale));
  const __m128 is_above = _mm_cmpge_ps(d, _mm_set1_ps(kKneeHalfDb));
  const __m128 in_knee = _mm_cmpgt_ps(d, _mm_set1_ps(-kKneeHalfDb));
  const __m128 comp = _mm_or_ps(_mm_and_ps(is_above, above), _mm_andnot_ps(is_above, _mm_and_ps(in_knee, knee)));
  const __m128 fade = _mm_div_ps(_mm_add_ps(level_db, _mm_set1_ps(kMakeupZeroDb)), _mm_set1_ps(kMakeupFadeDb));
  const __m128 clamped = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), fade));
  return _mm_add_ps(comp, _mm_mul_ps(clamped, _mm_set1_ps(kMakeupDb)));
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

float leveler_compressor_target_db(float level_db) noexcept { return compressor_target_db(level_db); }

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
  // The steps between the recursions with the C library's functions, one value at a time.
  const auto library_steps = [&](std::size_t c1, std::size_t c2, std::size_t c3, std::size_t c4) {
    // The input level where the gain may adapt (-inf never adapts).
    if (c1 < chunks) {
      for (std::size_t i = begin(c1); i < end(c1); ++i) {
        levels[i] = holding[i] != 0 ? power_db(in_powers[i]) : -std::numeric_limits<float>::infinity();
      }
    }
    // The slow gain's linear factor, converted only where it moved, onto the signal.
    if (c2 < chunks) {
      for (std::size_t i = begin(c2); i < end(c2); ++i) {
        if (agc_dbs[i] != factor_db) {
          factor_db = agc_dbs[i];
          factor = db_to_gain(factor_db);
        }
        x[i] *= factor;
      }
    }
    // The output level and the compressor's target for it.
    if (c3 < chunks) {
      for (std::size_t i = begin(c3); i < end(c3); ++i) targets[i] = compressor_target_db(power_db(out_powers[i]));
    }
    // The compressor's gain onto the signal.
    if (c4 < chunks) {
      for (std::size_t i = begin(c4); i < end(c4); ++i) x[i] *= db_to_gain(comp_dbs[i]);
    }
  };

  // The same steps with the own functions, four values at a time; each lane does what
  // power_db and db_to_gain do for one value. Lanes past the end of the span, inside the
  // arrays, are computed and never used; x is written only inside the span.
  const __m128 floor = _mm_set1_ps(kPowerFloor);
  const __m128 ten_over_ln10 = _mm_set1_ps(kTenOverLn10);
  const __m128 ln10_over_20 = _mm_set1_ps(kLn10Over20);
  const auto scale_x = [&](std::size_t i, std::size_t e, __m128 g) {
    if (i + 4 <= e) {
      _mm_storeu_ps(x + i, _mm_mul_ps(_mm_loadu_ps(x + i), g));
    } else {
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, g);
      for (std::size_t k = i; k < e; ++k) x[k] *= lanes[k - i];
    }
  };
  // One group of four samples of each step.
  const __m128 never = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  const auto input_level4 = [&](std::size_t i) {
    const __m128 level = _mm_mul_ps(ten_over_ln10, log4(_mm_max_ps(floor, _mm_loadu_ps(in_powers + i))));
    std::int32_t four;
    std::memcpy(&four, holding + i, sizeof four);
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128());
    const __m128 idle =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_unpacklo_epi16(words, _mm_setzero_si128()), _mm_setzero_si128()));
    _mm_storeu_ps(levels + i, _mm_or_ps(_mm_and_ps(idle, never), _mm_andnot_ps(idle, level)));
  };
  const auto target4 = [&](std::size_t i) {
    const __m128 level = _mm_mul_ps(ten_over_ln10, log4(_mm_max_ps(floor, _mm_loadu_ps(out_powers + i))));
    _mm_storeu_ps(targets + i, compressor_target_db(level));
  };
  const auto gain4 = [&](const float* dbs, std::size_t i, std::size_t e) {
    scale_x(i, e, exp4(_mm_mul_ps(_mm_loadu_ps(dbs + i), ln10_over_20)));
  };
  const auto own_steps = [&](std::size_t c1, std::size_t c2, std::size_t c3, std::size_t c4) {
    if (c4 < chunks && end(c1) - begin(c1) == kChunk) {
      // All four chunks full: one loop, whose four chains of arithmetic are independent, so
      // that the core overlaps their latencies.
      const std::size_t b1 = begin(c1), b2 = begin(c2), b3 = begin(c3), b4 = begin(c4);
      for (std::size_t k = 0; k < kChunk; k += 4) {
        input_level4(b1 + k);
        gain4(agc_dbs, b2 + k, b2 + kChunk);
        target4(b3 + k);
        gain4(comp_dbs, b4 + k, b4 + kChunk);
      }
    } else {
      if (c1 < chunks) for (std::size_t i = begin(c1); i < end(c1); i += 4) input_level4(i);
      if (c2 < chunks) for (std::size_t i = begin(c2); i < end(c2); i += 4) gain4(agc_dbs, i, end(c2));
      if (c3 < chunks) for (std::size_t i = begin(c3); i < end(c3); i += 4) target4(i);
      if (c4 < chunks) for (std::size_t i = begin(c4); i < end(c4); i += 4) gain4(comp_dbs, i, end(c4));
    }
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
    if (library_math()) {
      library_steps(c1, c2, c3, c4);
    } else {
      own_steps(c1, c2, c3, c4);
    }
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
